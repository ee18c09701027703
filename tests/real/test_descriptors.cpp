// Descriptors 0-2 closed at start are opened on /dev/null, so a file opened later never takes
// their place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/real/real.h"

namespace {

struct ClosedCase {
    const char* what;
    std::vector<int> closed;
};

const ClosedCase closed_cases[] = {
    {"standard input", {0}},      {"standard output", {1}}, {"standard error", {2}},
    {"output and error", {1, 2}}, {"all three", {0, 1, 2}},
};

bool IsDevNull(int fd) {
    struct stat st = {}, null_st = {};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null_st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null_st.st_rdev;
}

// The child's verdict as its exit status: 0 when every closed descriptor is /dev/null and the
// next file opened takes a descriptor above 2.
[[noreturn]] void Child(const ClosedCase& c) {
    for (int fd : c.closed) close(fd);
    OpenStandardDescriptors();
    int status = 0;
    for (int fd : c.closed) {
        if (!IsDevNull(fd)) status = 10 + fd;
    }
    int next = open("/dev/zero", O_RDONLY);
    if (next <= 2) status = 20;
    _exit(status);
}

TEST(Descriptors, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    for (const ClosedCase& c : closed_cases) {
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) Child(c);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.what << ": status " << status;
    }
}

TEST(Descriptors, OpenStandardDescriptorsAreLeftAlone) {
    int before[3];
    for (int fd = 0; fd < 3; ++fd) before[fd] = fcntl(fd, F_GETFD);
    struct stat out_before = {}, out_after = {};
    fstat(1, &out_before);
    OpenStandardDescriptors();
    fstat(1, &out_after);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(fcntl(fd, F_GETFD), before[fd]) << fd;
    EXPECT_EQ(out_before.st_ino, out_after.st_ino);
    EXPECT_EQ(out_before.st_dev, out_after.st_dev);
}

}  // namespace
