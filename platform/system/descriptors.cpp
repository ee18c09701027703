// Descriptors 0-2 are always open at start, so no file the program opens takes their place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"

void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the ones below it are open.
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd == fd) continue;
        // Without /dev/null there is no safe stand-in, and nowhere to say so.
        if (null_fd < 0) std::_Exit(1);
        dup2(null_fd, fd);
        close(null_fd);
    }
}
