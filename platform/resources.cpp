// Words for a step that failed because something ran out.
#include "platform/resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/format.h"
#include "platform/i18n.h"

// Sorts errno values into resource shortages and other faults, words a failure for the user, and
// probes for free descriptors. The probe hands back an errno that the other two functions can take
// as it is.
bool ResourceExhausted(int err) {
    return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM;
}

std::string ResourceFailureText(const char* step, int err) {
    const char* format = "%s: %s";
    switch (err) {
        case EMFILE:
            format =
                _("no file descriptor was left for %s (the limit on open files, ulimit -n, "
                  "is reached)");
            break;
        case ENFILE:
            format =
                _("no file descriptor was left for %s (the system's table of open files is "
                  "full)");
            break;
        case EAGAIN:
            format =
                _("no new process could be made for %s (the limit on processes, ulimit -u, "
                  "is reached)");
            break;
        case ENOMEM:
            format = _("not enough memory was left for %s");
            break;
        default:
            break;
    }
    // Both arguments go to every format, but the resource messages use only step; the system's
    // words for err appear only through the default "%s: %s".
    return Format(format, step, std::strerror(err));
}

// Holds every descriptor open until the loop ends, because closing each at once would show only
// that one is free. A count above 16 is tried as 16, and *err is written only on failure.
bool DescriptorsLeft(int count, int* err) {
    int fds[16];
    int opened = 0;
    bool left = true;
    for (; opened < count && opened < 16; ++opened) {
        fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fds[opened] < 0) {
            *err = errno;
            left = false;
            break;
        }
    }
    for (int i = 0; i < opened; ++i) close(fds[i]);
    return left;
}
