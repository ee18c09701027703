// A test-only LD_PRELOAD library: one configured path behaves as a ppdev parallel port. It keeps
// the data register, logs every call and fails a chosen call with a chosen errno. Register, log
// and call counts live in files, so a forked child sharing the descriptor shows up in the same
// log and drives the same register. The descriptor it hands out is on a file of its own
// ("<log>.node"), so the port is known by that file wherever the descriptor went.
//
// YOLK_FAKE_PPDEV       the path that is the port (it need not exist)
// YOLK_FAKE_PPDEV_LOG   the log: one "<pid> <call> [<value>] [-> <errno name>]" line per call;
//                       the register and the counts are kept in "<log>.state"
// YOLK_FAKE_PPDEV_FAIL  "<call>=<errno>" or "<call>:<value>=<errno>": that call (with that
//                       value only, for PPWDATA/PPSETMODE/PPDATADIR) fails; calls: open PPEXCL
//                       PPCLAIM PPSETMODE PPDATADIR PPWDATA PPRDATA PPRELEASE close
//
// Everything here uses raw system calls: no allocation, no stdio, nothing a sanitizer wraps.
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum Call {
    CallOpen,
    CallExcl,
    CallClaim,
    CallSetMode,
    CallDataDir,
    CallWrite,
    CallRead,
    CallRelease,
    CallClose,
    CallCount
};
const char* const call_names[CallCount] = {"open",      "PPEXCL",    "PPCLAIM",
                                           "PPSETMODE", "PPDATADIR", "PPWDATA",
                                           "PPRDATA",   "PPRELEASE", "close"};

struct Errno {
    const char* name;
    int value;
};
const Errno errnos[] = {{"EBUSY", EBUSY},   {"ENXIO", ENXIO},   {"EACCES", EACCES},
                        {"EPERM", EPERM},   {"EIO", EIO},       {"ENODEV", ENODEV},
                        {"ENOENT", ENOENT}, {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY}};

// Shared by every process that has the library: the port as the kernel would keep it.
struct Shared {
    unsigned char data;
    int claimed;
    int registered;  // exclusive use asked for or claimed: too late for PPEXCL
    int refs;        // descriptors on the port in all processes; the last close lets it go
};

// Plain data, zero before any code runs: the constructor below may run before the library's
// own dynamic initialisation would.
struct Config {
    bool on;
    char path[4096];
    char log[4096];
    int fail_call;   // -1: none
    int fail_value;  // -1: any value
    int fail_errno;
};
Config config;
Shared* shared = nullptr;
dev_t node_dev = 0;  // the stand-in file of the port's descriptors
ino_t node_ino = 0;
char node[4096];

const char* ErrnoName(int e) {
    for (const Errno& x : errnos)
        if (x.value == e) return x.name;
    return "E?";
}

size_t Append(char* buf, size_t at, const char* text) {
    while (*text && at < 255) buf[at++] = *text++;
    return at;
}

size_t AppendNumber(char* buf, size_t at, long n) {
    char digits[24];
    size_t k = 0;
    if (n < 0) {
        buf[at++] = '-';
        n = -n;
    }
    do digits[k++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) > 0);
    while (k > 0 && at < 255) buf[at++] = digits[--k];
    return at;
}

// One line, one write(2) on an O_APPEND descriptor, so lines of two processes never mix.
void Log(Call call, long value, int err) {
    char line[256];
    size_t at = AppendNumber(line, 0, static_cast<long>(syscall(SYS_getpid)));
    at = Append(line, at, " ");
    at = Append(line, at, call_names[call]);
    if (value >= 0) {
        at = Append(line, at, " ");
        at = AppendNumber(line, at, value);
    }
    if (err != 0) {
        at = Append(line, at, " -> ");
        at = Append(line, at, ErrnoName(err));
    }
    line[at++] = '\n';
    long fd =
        syscall(SYS_openat, AT_FDCWD, config.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    syscall(SYS_write, fd, line, at);
    syscall(SYS_close, fd);
}

// The errno the chosen call fails with, 0 if it goes through.
int Failure(Call call, long value) {
    if (config.fail_call != call) return 0;
    if (config.fail_value >= 0 && config.fail_value != value) return 0;
    return config.fail_errno;
}

void ParseFail(const char* rule) {
    const char* eq = std::strchr(rule, '=');
    if (eq == nullptr) return;
    const char* colon = std::strchr(rule, ':');
    size_t name_len = static_cast<size_t>((colon != nullptr && colon < eq ? colon : eq) - rule);
    for (int c = 0; c < CallCount; ++c)
        if (std::strlen(call_names[c]) == name_len &&
            std::strncmp(rule, call_names[c], name_len) == 0)
            config.fail_call = c;
    if (colon != nullptr && colon < eq) config.fail_value = std::atoi(colon + 1);
    for (const Errno& x : errnos)
        if (std::strcmp(eq + 1, x.name) == 0) config.fail_errno = x.value;
    if (config.fail_errno == 0) config.fail_errno = std::atoi(eq + 1);
}

void CountCopies();

__attribute__((constructor)) void Start() {
    const char* path = std::getenv("YOLK_FAKE_PPDEV");
    const char* log = std::getenv("YOLK_FAKE_PPDEV_LOG");
    if (path == nullptr || log == nullptr || std::strlen(path) >= sizeof config.path ||
        std::strlen(log) + 7 >= sizeof config.log)
        return;
    config.fail_call = config.fail_value = -1;
    std::strcpy(config.path, path);
    std::strcpy(config.log, log);
    char state[sizeof config.log];
    std::strcpy(state, log);
    std::strcat(state, ".state");
    long fd = syscall(SYS_openat, AT_FDCWD, state, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    syscall(SYS_ftruncate, fd, sizeof(Shared));
    void* map =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(fd), 0);
    syscall(SYS_close, fd);
    if (map == MAP_FAILED) return;
    shared = static_cast<Shared*>(map);
    std::strcpy(node, log);
    std::strcat(node, ".node");
    fd = syscall(SYS_openat, AT_FDCWD, node, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st;
    if (fd < 0 || syscall(SYS_fstat, fd, &st) != 0) return;
    syscall(SYS_close, fd);
    node_dev = st.st_dev;
    node_ino = st.st_ino;
    if (const char* fail = std::getenv("YOLK_FAKE_PPDEV_FAIL")) ParseFail(fail);
    config.on = true;
    pthread_atfork(nullptr, nullptr, CountCopies);
}

bool IsFake(int fd) {
    struct stat st;
    return config.on && fd >= 0 && syscall(SYS_fstat, fd, &st) == 0 && st.st_dev == node_dev &&
           st.st_ino == node_ino;
}

// A forked child holds copies of the port's descriptors: closing those does not let it go.
void CountCopies() {
    for (int fd = 0; fd < 1024; ++fd)
        if (IsFake(fd)) __atomic_add_fetch(&shared->refs, 1, __ATOMIC_SEQ_CST);
}

// Opens the port: a descriptor on the stand-in file (so fcntl, isatty and dup behave).
int OpenFake(int flags) {
    int err = Failure(CallOpen, -1);
    Log(CallOpen, -1, err);
    if (err != 0) {
        errno = err;
        return -1;
    }
    long fd = syscall(SYS_openat, AT_FDCWD, node, O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0) __atomic_add_fetch(&shared->refs, 1, __ATOMIC_SEQ_CST);
    return static_cast<int>(fd);
}

int RealOpenAt(int dirfd, const char* path, int flags, mode_t mode) {
    if (config.on && dirfd == AT_FDCWD && std::strcmp(path, config.path) == 0)
        return OpenFake(flags);
    return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int Fail(int err) {
    errno = err;
    return -1;
}

int FakeIoctl(int, unsigned long request, void* arg) {
    Call call;
    long value = -1;
    switch (request) {
        case PPEXCL:
            call = CallExcl;
            break;
        case PPCLAIM:
            call = CallClaim;
            break;
        case PPSETMODE:
            call = CallSetMode;
            value = *static_cast<int*>(arg);
            break;
        case PPDATADIR:
            call = CallDataDir;
            value = *static_cast<int*>(arg);
            break;
        case PPWDATA:
            call = CallWrite;
            value = *static_cast<unsigned char*>(arg);
            break;
        case PPRDATA:
            call = CallRead;
            break;
        case PPRELEASE:
            call = CallRelease;
            break;
        default:
            return Fail(ENOTTY);  // not a call ppdev knows: as the driver answers
    }
    int err = Failure(call, value);
    // As ppdev: exclusive use only before registering; data and mode calls only while claimed.
    if (err == 0 && call == CallExcl && shared->registered) err = EINVAL;
    if (err == 0 && call != CallExcl && call != CallClaim && !shared->claimed) err = EINVAL;
    if (err == 0) {
        switch (call) {
            case CallExcl:
                break;
            case CallClaim:
                shared->claimed = shared->registered = 1;
                break;
            case CallWrite:
                shared->data = static_cast<unsigned char>(value);
                break;
            case CallRead:
                *static_cast<unsigned char*>(arg) = shared->data;
                value = shared->data;
                break;
            case CallRelease:
                shared->claimed = 0;
                break;
            default:
                break;
        }
    }
    Log(call, value, err);
    return err == 0 ? 0 : Fail(err);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return RealOpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return RealOpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return RealOpenAt(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return RealOpenAt(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    return RealOpenAt(AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return RealOpenAt(AT_FDCWD, path, flags, 0);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (IsFake(fd)) return FakeIoctl(fd, request, arg);
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

int close(int fd) {
    if (IsFake(fd)) {
        int err = Failure(CallClose, -1);
        // Closing the last descriptor lets the port go, as the driver does.
        if (__atomic_sub_fetch(&shared->refs, 1, __ATOMIC_SEQ_CST) <= 0)
            shared->claimed = shared->registered = 0;
        Log(CallClose, -1, err);
        syscall(SYS_close, fd);
        if (err != 0) return Fail(err);
        return 0;
    }
    return static_cast<int>(syscall(SYS_close, fd));
}

}  // extern "C"
