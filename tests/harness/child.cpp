// The scenario child: a fresh start of the test binary, told by the runner to run the program
// instead of tests. It takes over before the first test, once every global is initialised.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/main.h"
#include "tests/harness/record.h"
#include "tests/harness/scenario.h"

namespace {

static struct {
    unsigned char* shared = nullptr;  // the runner's shared memory, mapped
    bool active = false;              // this process is a scenario child
} child = {};

// Runs at the child's exit, whichever way the program exits: writes what the backend saw.
void SaveRunRecord() {
    RecordWriter out{child.shared + ScenarioCapacity, RunRecordCapacity};
    WriteRunRecord(&out);
    out.Finish();
}

[[noreturn]] void RunScenarioChild(const char* fds) {
    int shared_fd = -1, output_fd = -1;
    if (std::sscanf(fds, "%d,%d", &shared_fd, &output_fd) != 2) _exit(125);
    void* shared =
        mmap(nullptr, SharedRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, shared_fd, 0);
    if (shared == MAP_FAILED) _exit(125);
    child.shared = static_cast<unsigned char*>(shared);
    Scenario s;
    RecordReader in;
    if (!in.Start(child.shared, ScenarioCapacity) || !ReadScenario(&in, &s)) _exit(125);

    std::fflush(nullptr);
    dup2(output_fd, STDOUT_FILENO);
    dup2(output_fd, STDERR_FILENO);
    close(output_fd);
    close(shared_fd);
    if (s.fsize_limit >= 0) {
        // A write past the limit fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {static_cast<rlim_t>(s.fsize_limit), static_cast<rlim_t>(s.fsize_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!s.keep_file_capabilities) DropFileCapabilities();

    ScriptReset();
    ScriptSetStartTime(s.start);
    for (const ScriptKey& k : s.keys) ScriptAddKey(k);
    for (const ScriptMouse& m : s.mouse) ScriptAddMouse(m);
    ScriptSetConsoleInput(s.console_input);
    ScriptSetMoveCursorUs(s.move_cursor_us);
    ScriptSetDisplayFails(s.display_fails);
    ScriptSetEndMs(s.end_ms);
    ScriptSetSnapshots(s.snapshot_ms);
    KeyboardArrowsFollowNumLock(s.follow_num_lock);
    ScriptSetStopByExit(true);
    child.active = true;
    std::atexit(SaveRunRecord);

    char name[] = "yolkuman";
    char* argv[] = {name, nullptr};
    std::exit(ProgramMain(1, argv));
}

// The test framework's hook that runs after static initialisation and before any test.
struct ScenarioChildStart : ::testing::Environment {
    void SetUp() override {
        if (const char* fds = std::getenv(ScenarioChildVariable)) RunScenarioChild(fds);
    }
};

const bool child_start_registered =
    std::getenv(ScenarioChildVariable) != nullptr &&
    ::testing::AddGlobalTestEnvironment(new ScenarioChildStart) != nullptr;

}  // namespace

void DropFileCapabilities() {
    if (geteuid() != 0) return;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    syscall(SYS_capset, &header, data);
}
