// Under a file size limit the real program's writes fail with EFBIG instead of the signal ending
// it, so the session file's error path can stop the car and report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/real/real.h"
#include "port/port.h"
#include "tests/support.h"

namespace {

[[noreturn]] void WritePastTheLimit(const std::string& path) {
    OpenSimulatedPort();
    InstallPortSafety();
    const rlimit limit = {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char bytes[21] = "twenty bytes of text";
    const ssize_t first = write(fd, bytes, 20);  // cut at the limit
    const ssize_t second = write(fd, bytes, 20);
    _exit(first == 10 && second < 0 && errno == EFBIG ? 42 : 1);
}

TEST(PortSafety, WritePastAFileSizeLimitFailsWithEfbig) {
    const std::string dir = MakeScratchDir("fsize");
    ASSERT_FALSE(dir.empty());
    const std::string path = std::string(dir) + "/kayit";
    EXPECT_EXIT(WritePastTheLimit(path), ::testing::ExitedWithCode(42), "");
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
