// Every way out leaves the data lines at 0: normal end, exit with a status, every fatal signal.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "port/guardian.h"
#include "port/port.h"

namespace {

struct DefaultEntry {
    int sig;
    SignalDefault action;
};

// The kernel's default action for each standard signal (signal(7)). Every signal not listed,
// the real-time ones above all, ends the process.
const DefaultEntry defaults[] = {
    {SIGHUP, SignalTerm},     {SIGINT, SignalTerm},    {SIGQUIT, SignalCore},
    {SIGILL, SignalCore},     {SIGTRAP, SignalCore},   {SIGABRT, SignalCore},
    {SIGBUS, SignalCore},     {SIGFPE, SignalCore},    {SIGKILL, SignalTerm},
    {SIGUSR1, SignalTerm},    {SIGSEGV, SignalCore},   {SIGUSR2, SignalTerm},
    {SIGPIPE, SignalTerm},    {SIGALRM, SignalTerm},   {SIGTERM, SignalTerm},
    {SIGSTKFLT, SignalTerm},  {SIGCHLD, SignalIgnore}, {SIGCONT, SignalContinue},
    {SIGSTOP, SignalStop},    {SIGTSTP, SignalStop},   {SIGTTIN, SignalStop},
    {SIGTTOU, SignalStop},    {SIGURG, SignalIgnore},  {SIGXCPU, SignalCore},
    {SIGXFSZ, SignalCore},    {SIGVTALRM, SignalTerm}, {SIGPROF, SignalTerm},
    {SIGWINCH, SignalIgnore}, {SIGIO, SignalTerm},     {SIGPWR, SignalTerm},
    {SIGSYS, SignalCore},
};

// What was installed before ours (the default, or a sanitizer's report), by signal number.
struct SafetyState {
    bool installed = false;
    volatile sig_atomic_t resumes = 0;  // counted as the process goes on after a stop
    sig_atomic_t resumes_told = 0;      // of them, told by PortStoppedAndResumed
    struct sigaction previous[NSIG] = {};
};
SafetyState safety;

// Faults raised by an instruction: returning from the handler runs it again, which then meets
// the handler that was there before.
bool RepeatsOnReturn(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

void AtExit() {
    ClosePort();
    ConsoleFlush();
}

// Ends by default: the port to 0, then the signal's own default effect, so the parent sees how
// we ended.
void OnEndingSignal(int sig) {
    PortZeroFromSignal();
    PortReleaseFromSignal();
    GuardianStandDownFromSignal();
    ConsoleResetFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ends with a core by default, a crash as a rule: the port to 0, then the handler that was there
// before (the default core dump, or a sanitizer's report). A fault returns to the faulting
// instruction and repeats under the old handler; anything else is raised again. info stays
// non-const: sigaction's handler type has it so.
// cppcheck-suppress constParameterCallback
void OnCoreSignal(int sig, siginfo_t* info, void*) {
    PortZeroFromSignal();
    PortReleaseFromSignal();
    GuardianStandDownFromSignal();
    ConsoleResetFromSignal();
    if (sig > 0 && sig < NSIG) sigaction(sig, &safety.previous[sig], nullptr);
    if (info == nullptr || info->si_code <= 0 || !RepeatsOnReturn(sig)) raise(sig);
}

// Stops by default (Ctrl-Z, a background read or write): the car must not drive on while nobody
// can steer it.
void OnStopSignal(int) {
    PortZeroFromSignal();
    raise(SIGSTOP);
}

// Goes on after a stop (fg, SIGCONT): a SIGSTOP could not be caught, so the car may have been
// driving all along; and the arrow may have been let go meanwhile, its release still queued. The
// port to 0 at once; the drive then starts again from the keys as they are.
void OnContinueSignal(int) {
    PortZeroFromSignal();
    safety.resumes = safety.resumes + 1;
}

bool Ignored(int sig) {
    struct sigaction now = {};
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

SignalDefault DefaultSignalAction(int sig) {
    for (const DefaultEntry& e : defaults) {
        if (e.sig == sig) return e.action;
    }
    return SignalTerm;
}

void InstallPortSafety() {
    if (safety.installed) return;
    safety.installed = true;
    std::atexit(AtExit);
    for (int sig = 1; sig <= SIGRTMAX && sig < NSIG; ++sig) {
        SignalDefault action = DefaultSignalAction(sig);
        // Neither can be caught; a kill is the guardian's to answer.
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        if (action == SignalContinue) {
            struct sigaction sa = {};
            sigemptyset(&sa.sa_mask);
            sa.sa_handler = OnContinueSignal;
            sa.sa_flags = SA_RESTART;
            sigaction(sig, &sa, &safety.previous[sig]);
            continue;
        }
        if (action == SignalIgnore) continue;
        // Past a file size limit a write then fails with EFBIG, which the session file reports
        // with the port at 0, instead of the signal ending us with the car still driving.
        if (sig == SIGXFSZ) {
            signal(SIGXFSZ, SIG_IGN);
            continue;
        }
        // A signal ignored by whoever started us (nohup) stays ignored; a fault cannot be.
        if (Ignored(sig) && !RepeatsOnReturn(sig)) continue;
        struct sigaction sa = {};
        sigemptyset(&sa.sa_mask);
        if (action == SignalTerm) {
            sa.sa_handler = OnEndingSignal;
        } else if (action == SignalCore) {
            sa.sa_sigaction = OnCoreSignal;
            sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        } else {
            sa.sa_handler = OnStopSignal;
            sa.sa_flags = SA_RESTART;
        }
        // The C library keeps a few signals for itself and refuses them (EINVAL): should one of
        // those end us, the guardian stops the car.
        sigaction(sig, &sa, &safety.previous[sig]);
    }
}

int PortResumeCount() {
    return safety.resumes;
}

bool PortStoppedAndResumed() {
    const sig_atomic_t resumes = safety.resumes;
    if (resumes == safety.resumes_told) return false;
    safety.resumes_told = resumes;
    return true;
}
