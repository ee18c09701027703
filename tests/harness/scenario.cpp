// Scenario runner: the whole program in a child process on the scripted backend, its record
// back through shared memory written at the child's exit.
#include "tests/harness/scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/exec_ready.h"
#include "tests/harness/record.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The parent's wait: keeps the output pipe drained, kills the child past the bound.
void WaitChild(pid_t pid, int output_fd, int timeout_s, ScenarioResult* r) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int status = 0;
    bool reaped = false;
    char buffer[4096];
    for (;;) {
        pollfd p = {output_fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            const ssize_t n = read(output_fd, buffer, sizeof buffer);
            if (n > 0) {
                r->output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 && reaped) break;  // child gone and pipe drained
        }
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        if (reaped && poll(&p, 1, 0) <= 0) break;
        if (!reaped && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            reaped = true;
            r->timed_out = true;
        }
    }
    if (WIFEXITED(status)) {
        r->exited = true;
        r->exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r->signal = WTERMSIG(status);
    }
}

}  // namespace

ScenarioDir::~ScenarioDir() {
    if (path.empty()) return;
    if (std::getenv("YOLK_KEEP_SCENARIO") != nullptr) {
        std::fprintf(stderr, "scenario directory kept: %s\n", path.c_str());
        return;
    }
    std::error_code ec;
    // Read-only parts must become writable again to be removed.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

bool ScenarioResult::HasFile(const std::string& name) const {
    return std::find(files.begin(), files.end(), name) != files.end();
}

std::string ScenarioResult::ReadFile(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<uint8_t> ScenarioResult::PortValues() const {
    std::vector<uint8_t> values;
    for (const PortWrite& w : port_trace) values.push_back(w.value);
    return values;
}

ScenarioResult RunScenario(const Scenario& s) {
    ScenarioResult r;
    // A binary without the child's start hook would run its main again here: never nest.
    if (std::getenv(ScenarioChildVariable) != nullptr) {
        r.output = "scenario runner: already inside a scenario child";
        return r;
    }
    const std::string root_template = MakeScratchDir("scenario");
    if (root_template.empty()) return r;
    r.dir_owner = std::make_shared<ScenarioDir>();
    r.dir_owner->path = root_template;
    // The program's directory sits inside the root so that it can be made read-only alone.
    r.dir = root_template + "/run";
    fs::create_directory(r.dir);
    for (const ScenarioFile& f : s.files) {
        const std::string path = r.dir + "/" + f.name;
        WriteFileBytes(path, f.bytes);
        if (f.read_only) chmod(path.c_str(), 0444);
    }
    if (s.read_only_dir) chmod(r.dir.c_str(), 0555);

    const int shared_fd = memfd_create("yolk-scenario", 0);
    if (shared_fd < 0) return r;
    void* mapped = MAP_FAILED;
    if (ftruncate(shared_fd, SharedRecordSize) == 0)
        mapped = mmap(nullptr, SharedRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, shared_fd, 0);
    int pipe_fds[2] = {-1, -1};
    if (mapped == MAP_FAILED || pipe(pipe_fds) != 0) {
        if (mapped != MAP_FAILED) munmap(mapped, SharedRecordSize);
        close(shared_fd);
        return r;
    }
    auto* shared = static_cast<unsigned char*>(mapped);
    RecordWriter scenario_out{shared, ScenarioCapacity};
    WriteScenario(&scenario_out, s);
    scenario_out.Finish();

    // A fresh start of this binary, not a bare fork: every global of the program starts as it
    // would in a real run, whatever the in-process tests before did to them.
    const std::string fds = std::to_string(shared_fd) + "," + std::to_string(pipe_fds[1]);
    const ExecReady command = PrepareExec({"/proc/self/exe", "--gtest_filter=*"},
                                          {std::string(ScenarioChildVariable) + "=" + fds});
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);  // the test framework's banner
        dup2(null_fd, STDERR_FILENO);
        if (chdir(r.dir.c_str()) != 0) _exit(125);
        ExecPrepared(command);
    }
    close(pipe_fds[1]);
    close(shared_fd);
    if (pid > 0) WaitChild(pid, pipe_fds[0], s.timeout_s, &r);
    close(pipe_fds[0]);
    RecordReader in;
    r.results_read =
        pid > 0 && in.Start(shared + ScenarioCapacity, RunRecordCapacity) && ReadRunRecord(&in, &r);
    munmap(mapped, SharedRecordSize);

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(r.dir, ec))
        r.files.push_back(entry.path().filename().string());
    std::sort(r.files.begin(), r.files.end());
    return r;
}
