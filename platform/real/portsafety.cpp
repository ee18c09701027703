// Every way out leaves the data lines at 0: normal end, exit with a status, fatal signals.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/real/real.h"

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int max_signal = 65;
struct sigaction previous[max_signal];

void AtExit() {
    ClosePort();
    ConsoleFlush();
}

// Asked to end: the port to 0, then the signal's own effect, so the parent sees how we ended.
void OnEndingSignal(int sig) {
    PortZeroFromSignal();
    ConsoleResetFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Stopped from the terminal (Ctrl-Z): the car must not drive on while nobody can steer it.
void OnStopSignal(int) {
    PortZeroFromSignal();
    raise(SIGSTOP);
}

// Crashed: best effort for the port, then the handler that was there before (a sanitizer's
// report, or the default core dump). A fault returns to the faulting instruction and repeats
// under the old handler; a signal sent by someone is raised again.
void OnCrashSignal(int sig, siginfo_t* info, void*) {
    PortZeroFromSignal();
    if (sig > 0 && sig < max_signal) sigaction(sig, &previous[sig], nullptr);
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

}  // namespace

void InstallPortSafety() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(AtExit);
    // Past a file size limit a write then fails with EFBIG, which the session file reports with
    // the port at 0, instead of the signal ending us with the car still driving.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : ending_signals) {
        // A signal ignored by whoever started us (nohup) stays ignored.
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = OnEndingSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &previous[sig]);
    }
    struct sigaction stop = {};
    sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler != SIG_IGN) {
        stop = {};
        stop.sa_handler = OnStopSignal;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &stop, nullptr);
    }
    for (int sig : crash_signals) {
        struct sigaction sa = {};
        sa.sa_sigaction = OnCrashSignal;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &previous[sig]);
    }
}
