// Scenario runner: the whole program in a forked child on the scripted backend, results back
// through shared memory written at the child's exit.
#include "tests/harness/scenario.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/graphics.h"
#include "shell/main.h"

namespace fs = std::filesystem;

namespace {

// Room for the record of a run: the framebuffer and its snapshots dominate. Pages are only
// touched as far as the record goes.
constexpr std::size_t RecordCapacity = 512u << 20;
constexpr uint64_t RecordMagic = 0x594F4C4B52554E31ull;

static struct {
    unsigned char* record = nullptr;  // shared with the parent; first 8 bytes: payload length
    std::size_t length = 0;           // bytes written after the header so far
    bool overflow = false;
} child = {};

void Put(const void* data, std::size_t size) {
    if (child.overflow || 16 + child.length + size > RecordCapacity) {
        child.overflow = true;
        return;
    }
    std::memcpy(child.record + 16 + child.length, data, size);
    child.length += size;
}
void PutU64(uint64_t v) {
    Put(&v, sizeof v);
}
void PutBytes(const void* data, std::size_t size) {
    PutU64(size);
    Put(data, size);
}
void PutString(const std::string& s) {
    PutBytes(s.data(), s.size());
}

// Runs at the child's exit, whichever way it exits: writes what the backend saw.
void SaveRecord() {
    PutU64(ScriptStoppedAtEnd());
    PutU64(ScriptNowUs());
    const auto& trace = ScriptPortTrace();
    PutU64(trace.size());
    for (const PortWrite& w : trace) {
        PutU64(w.at_us);
        PutU64(w.value);
    }
    PutString(ScriptTranscript());
    for (const std::string& row : ScriptScreen()) PutString(row);
    PutU64(static_cast<uint64_t>(ScriptCursorColumn()));
    PutU64(static_cast<uint64_t>(ScriptCursorRow()));
    PutBytes(FrameBuffer(), ScreenWidth * ScreenHeight);
    const auto& snaps = ScriptSnapshots();
    PutU64(snaps.size());
    for (const FrameSnapshot& s : snaps) {
        PutU64(s.at_ms);
        PutBytes(s.pixels.data(), s.pixels.size());
    }
    const MouseRecord m = ScriptMouseRecord();
    for (int v : {m.show_calls, m.hide_calls, m.counter, m.x_min, m.x_max, m.y_min, m.y_max, m.x,
                  m.y, static_cast<int>(m.buttons)})
        PutU64(static_cast<uint64_t>(static_cast<int64_t>(v)));
    PutU64(ScriptDisplayOpened());
    PutU64(ScriptDisplayClosed());
    if (child.overflow) return;
    std::memcpy(child.record + 8, &child.length, sizeof child.length);
    std::memcpy(child.record, &RecordMagic, sizeof RecordMagic);
}

struct RecordReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
    bool ok = true;

    void Get(void* out, std::size_t n) {
        if (!ok || pos + n > size) {
            ok = false;
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, data + pos, n);
        pos += n;
    }
    uint64_t U64() {
        uint64_t v = 0;
        Get(&v, sizeof v);
        return v;
    }
    int Int() { return static_cast<int>(static_cast<int64_t>(U64())); }
    std::string String() {
        const uint64_t n = U64();
        if (!ok || n > size - pos) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
    std::vector<uint8_t> Bytes() {
        const std::string s = String();
        return std::vector<uint8_t>(s.begin(), s.end());
    }
};

bool LoadRecord(const unsigned char* record, ScenarioResult* r) {
    uint64_t magic = 0, length = 0;
    std::memcpy(&magic, record, sizeof magic);
    std::memcpy(&length, record + 8, sizeof length);
    if (magic != RecordMagic || length > RecordCapacity - 16) return false;
    RecordReader in{record + 16, length};
    r->stopped_at_end = in.U64() != 0;
    r->end_us = in.U64();
    const uint64_t writes = in.U64();
    for (uint64_t i = 0; in.ok && i < writes; ++i) {
        PortWrite w;
        w.at_us = in.U64();
        w.value = static_cast<uint8_t>(in.U64());
        r->port_trace.push_back(w);
    }
    r->transcript = in.String();
    for (int row = 0; row < 25; ++row) r->screen.push_back(in.String());
    r->cursor_column = in.Int();
    r->cursor_row = in.Int();
    r->framebuffer = in.Bytes();
    const uint64_t snaps = in.U64();
    for (uint64_t i = 0; in.ok && i < snaps; ++i) {
        FrameSnapshot s;
        s.at_ms = static_cast<uint32_t>(in.U64());
        s.pixels = in.Bytes();
        r->snapshots.push_back(std::move(s));
    }
    MouseRecord& m = r->mouse;
    for (int* v : {&m.show_calls, &m.hide_calls, &m.counter, &m.x_min, &m.x_max, &m.y_min, &m.y_max,
                   &m.x, &m.y})
        *v = in.Int();
    m.buttons = static_cast<uint16_t>(in.U64());
    r->display_opened = in.U64() != 0;
    r->display_closed = in.U64() != 0;
    return in.ok;
}

// As root, permission bits alone would not make a file or directory read-only: the child
// gives up the capabilities that override them.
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

[[noreturn]] void RunChild(const Scenario& s, const std::string& dir, int output_fd) {
    dup2(output_fd, STDOUT_FILENO);
    dup2(output_fd, STDERR_FILENO);
    close(output_fd);
    if (chdir(dir.c_str()) != 0) _exit(125);
    if (s.fsize_limit >= 0) {
        // A write past the limit fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {static_cast<rlim_t>(s.fsize_limit), static_cast<rlim_t>(s.fsize_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    DropFileCapabilities();

    ScriptReset();
    ScriptSetStartTime(s.start);
    for (const ScriptKey& k : s.keys) ScriptAddKey(k);
    for (const ScriptMouse& m : s.mouse) ScriptAddMouse(m);
    ScriptSetConsoleInput(s.console_input);
    ScriptSetMoveCursorUs(s.move_cursor_us);
    ScriptSetDisplayFails(s.display_fails);
    ScriptSetEndMs(s.end_ms);
    ScriptSetSnapshots(s.snapshot_ms);
    ScriptSetStopByExit(true);
    std::atexit(SaveRecord);

    char name[] = "yolkuman";
    char* argv[] = {name, nullptr};
    std::exit(ProgramMain(1, argv));
}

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

// The leak check at a child's exit would replace the program's exit status with its own; the
// program ends through exit() from deep inside, holding what it holds. The parent, running the
// in-process tests, keeps its check.
extern "C" int __lsan_is_turned_off() { return child.record != nullptr; }

ScenarioDir::~ScenarioDir() {
    if (path.empty() || std::getenv("YOLK_KEEP_SCENARIO") != nullptr) return;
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
    const char* tmp = std::getenv("TMPDIR");
    std::string root_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/yolk-scenario-XXXXXX";
    if (mkdtemp(root_template.data()) == nullptr) return r;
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

    auto* record =
        static_cast<unsigned char*>(mmap(nullptr, RecordCapacity, PROT_READ | PROT_WRITE,
                                         MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (record == MAP_FAILED) return r;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        munmap(record, RecordCapacity);
        return r;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        child.record = record;
        RunChild(s, r.dir, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    if (pid > 0) WaitChild(pid, pipe_fds[0], s.timeout_s, &r);
    close(pipe_fds[0]);
    r.results_read = pid > 0 && LoadRecord(record, &r);
    munmap(record, RecordCapacity);

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(r.dir, ec))
        r.files.push_back(entry.path().filename().string());
    std::sort(r.files.begin(), r.files.end());
    return r;
}
