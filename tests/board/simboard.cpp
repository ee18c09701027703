// The board on a simulated chip: the firmware ELF on simavr's ATmega328P, its UART bridged to a
// pseudo-terminal by simavr's uart_pty part, paced to real time, every pin change logged.
//
// usage: yolk_simboard FIRMWARE.elf LOGFILE [HELLO_VERSION]
// With HELLO_VERSION (one digit) the firmware's hello names that protocol version instead of its
// own: a board that runs older firmware, as far as a host can tell.
// The log (flushed line by line, so a test can read it while the chip runs):
//   pty PATH                      the terminal a host opens as its serial device
//   start MONO_NS                 CLOCK_MONOTONIC at chip time 0: chip time t is wall time START+t
//   pins CHIP_NS MONO_NS VALUE DRIVEN   data bits driven high, data bits configured as outputs
//   rx CHIP_NS MONO_NS BYTE       a byte entered the chip's UART
//   tx CHIP_NS MONO_NS BYTE       the chip's UART sent a byte
//   reset CHIP_NS MONO_NS WHY     the chip went into reset: "line" or "signal" (see below)
//   boot CHIP_NS MONO_NS          it left reset and runs the firmware
//   mark CHIP_NS MONO_NS          a test's time mark (SIGUSR2), at the chip's time as it came
// CHIP_NS is the chip's own clock (cycles at 16 MHz), continuous across resets; MONO_NS is when
// the harness saw the event. Pacing never lets the chip run ahead of the wall clock by more than
// one step (100 us of chip time); under load it falls behind and catches up.
// An Uno resets when a host opens its serial device (DTR) and runs its bootloader before the
// firmware: here a host setting the terminal's line to 115200 baud (as every serial backend does
// right after opening) holds the chip in reset for BootHoldMs, pins undriven, as a bootloader
// would. SIGUSR1 does the same at any time (a reset mid-run). While held the chip's
// clock stands; it resumes at the wall clock. SIGTERM or SIGINT ends the run.
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {
#include <avr_extint.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <uart_pty.h>
// Exported by libsimavrparts beside the functions its header declares.
avr_cycle_count_t uart_pty_flush_timer(avr_t* avr, avr_cycle_count_t when, void* param);
}

namespace {

constexpr uint32_t ChipHz = 16000000;
constexpr avr_cycle_count_t StepCycles = ChipHz / 10000;  // 100 us: the pacing step
constexpr avr_cycle_count_t SliceCycles = ChipHz / 1000;  // 1 ms: the most run between looks
// A new value is written as two port writes a few cycles apart (PORTD, then PORTB): changes
// closer than this are one change of the value, logged at the first one's time.
constexpr avr_cycle_count_t MergeCycles = 32;
constexpr int64_t BootHoldMs = 100;  // well under the host's 3 s wait, well over its flush

volatile sig_atomic_t stop_requested = 0;   // set by SIGTERM/SIGINT
volatile sig_atomic_t reset_requested = 0;  // set by SIGUSR1
volatile sig_atomic_t mark_requested = 0;   // set by SIGUSR2
// The chip's cycle as the mark came: logged later, once the chip may have run on a while (and
// taken bytes that came after the mark) on its way to the wall clock.
volatile avr_cycle_count_t mark_cycle = 0;

struct Pins {
    int value = -1, driven = -1;
};

// The simulation and its log; one run per process.
struct {
    avr_t* avr = nullptr;
    uart_pty_t pty;
    FILE* log = nullptr;
    int64_t start_ns = 0;
    avr_cycle_count_t base_cycles = 0;    // chip cycles before the last reset
    Pins logged;                          // last pin state written to the log
    bool has_pending = false;             // a pin write waits for SampleTimer
    avr_cycle_count_t pending_cycle = 0;  // when it happened
    termios line{};                       // the terminal's settings as last seen
    int64_t held_until = 0;               // MonoNs() when a reset hold ends; 0 when running
} sim;

int64_t MonoNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t ChipNs(avr_cycle_count_t cycle) {
    return static_cast<int64_t>((sim.base_cycles + cycle) * 1000 / (ChipHz / 1000000));
}

void LogEvent(const char* what, avr_cycle_count_t cycle, const char* rest) {
    std::fprintf(sim.log, "%s %lld %lld%s\n", what, static_cast<long long>(ChipNs(cycle)),
                 static_cast<long long>(MonoNs()), rest);
    std::fflush(sim.log);
}

Pins ReadPins() {
    avr_ioport_state_t d{}, b{};
    avr_ioctl(sim.avr, AVR_IOCTL_IOPORT_GETSTATE('D'), &d);
    avr_ioctl(sim.avr, AVR_IOCTL_IOPORT_GETSTATE('B'), &b);
    // Data bits 0..5 on PD2..PD7, 6..7 on PB0..PB1; a bit is high when it is an output driven 1.
    auto data = [](unsigned dbits, unsigned bbits) {
        return static_cast<int>(((dbits >> 2) & 0x3F) | ((bbits & 0x03) << 6));
    };
    Pins p;
    p.value = data(d.port & d.ddr, b.port & b.ddr);
    p.driven = data(d.ddr, b.ddr);
    return p;
}

// Takes the pins' state once the writes around a change are done (simavr announces a direction
// change before it stores it) and logs it at the time of the first write.
avr_cycle_count_t SampleTimer(avr_t*, avr_cycle_count_t, void*) {
    sim.has_pending = false;
    Pins now = ReadPins();
    if (now.value == sim.logged.value && now.driven == sim.logged.driven) return 0;
    sim.logged = now;
    char rest[32];
    std::snprintf(rest, sizeof rest, " %d %d", now.value, now.driven);
    LogEvent("pins", sim.pending_cycle, rest);
    return 0;
}

void PinHook(avr_irq_t*, uint32_t, void*) {
    if (sim.has_pending) return;
    sim.has_pending = true;
    sim.pending_cycle = sim.avr->cycle;
    avr_cycle_timer_register(sim.avr, MergeCycles, SampleTimer, nullptr);
}

void ByteHook(avr_irq_t*, uint32_t value, void* param) {
    char rest[16];
    std::snprintf(rest, sizeof rest, " %u", static_cast<unsigned>(value & 0xFF));
    LogEvent(static_cast<const char*>(param), sim.avr->cycle, rest);
}

// Bounds each jump of the sleeping chip's clock to one pacing step.
// At each step the chip is also handed the bytes the bridge has read from the terminal:
// uart_pty's own timer does so only once a millisecond, up to 1 ms more on every byte's way.
avr_cycle_count_t StepTimer(avr_t* avr, avr_cycle_count_t when, void*) {
    if (sim.pty.xon) uart_pty_flush_timer(avr, when, &sim.pty);
    return when + StepCycles;
}

// The chip's idle time passes in the pacing loop, not in a sleep of simavr's own.
void NoSleep(avr_t*, avr_cycle_count_t) {}

void OnStop(int) {
    stop_requested = 1;
}
void OnReset(int) {
    reset_requested = 1;
}
void OnMark(int) {
    // Only the main thread takes the signal: the clock is read where the chip was interrupted.
    if (!mark_requested) mark_cycle = sim.avr->cycle;
    mark_requested = 1;
}

// Every write of the port's registers, even of the value they hold (after a reset the IRQs
// still hold their old values), reaches PinHook.
void Watch(char port, int irq) {
    avr_irq_t* i = avr_io_getirq(sim.avr, AVR_IOCTL_IOPORT_GETIRQ(port), irq);
    i->flags &= ~IRQ_FLAG_FILTERED;
    avr_irq_register_notify(i, PinHook, nullptr);
}

// Puts another version digit into the hello line held in the image (flash and its .data copy).
bool PatchHello(elf_firmware_t* firmware, char version) {
    static const char hello[] = "YOLKUMAN-BOARD ";
    const size_t n = sizeof hello - 1;
    bool patched = false;
    for (uint32_t i = 0; firmware->flash != nullptr && i + n < firmware->flashsize; ++i) {
        if (std::memcmp(firmware->flash + i, hello, n) == 0) {
            firmware->flash[i + n] = static_cast<uint8_t>(version);
            patched = true;
        }
    }
    return patched;
}

bool Load(const char* elf_path, const char* hello_version) {
    static elf_firmware_t firmware;
    if (elf_read_firmware(elf_path, &firmware) != 0) {
        std::fprintf(stderr, "yolk_simboard: cannot read %s\n", elf_path);
        return false;
    }
    if (hello_version != nullptr && !PatchHello(&firmware, hello_version[0])) {
        std::fprintf(stderr, "yolk_simboard: no hello line in %s\n", elf_path);
        return false;
    }
    sim.avr = avr_make_mcu_by_name("atmega328p");
    if (sim.avr == nullptr) return false;
    avr_init(sim.avr);
    avr_load_firmware(sim.avr, &firmware);
    sim.avr->frequency = ChipHz;
    sim.avr->sleep = NoSleep;
    // INT0/INT1 share PD2/PD3 with data bits 0 and 1 and are never enabled by the firmware; in
    // their reset mode ("low level") simavr would poll each of them on every cycle the pin is low
    // (the board at rest), which keeps the chip from ever keeping pace with the wall clock.
    avr_extint_set_strict_lvl_trig(sim.avr, 0, 0);
    avr_extint_set_strict_lvl_trig(sim.avr, 1, 0);
    for (char port : {'B', 'D'}) {
        Watch(port, IOPORT_IRQ_PIN_ALL);
        Watch(port, IOPORT_IRQ_DIRECTION_ALL);
        Watch(port, IOPORT_IRQ_REG_PORT);
    }
    uart_pty_init(sim.avr, &sim.pty);
    uart_pty_connect(&sim.pty, '0');
    // uart_pty also points a fixed /tmp/simavr-uart0 at its terminal; runs side by side would
    // fight over it and nothing here uses it, so our own is taken away again.
    char link[sizeof sim.pty.port[0].slavename] = {};
    if (readlink("/tmp/simavr-uart0", link, sizeof link - 1) > 0 &&
        std::strcmp(link, sim.pty.port[0].slavename) == 0)
        unlink("/tmp/simavr-uart0");
    avr_irq_register_notify(avr_io_getirq(sim.avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT),
                            ByteHook, const_cast<char*>("rx"));
    avr_irq_register_notify(avr_io_getirq(sim.avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            ByteHook, const_cast<char*>("tx"));
    avr_cycle_timer_register(sim.avr, StepCycles, StepTimer, nullptr);
    return true;
}

// True when the host has just put the line to the board's 115200 baud: what a serial backend
// does right after opening, and when a real Uno resets (DTR). A host putting its old settings
// back as it closes (DTR falling, which resets nothing) or settings at another speed do not.
bool LineOpened() {
    termios now{};
    if (tcgetattr(sim.pty.port[0].s, &now) != 0) return false;
    bool opened = cfgetospeed(&now) == B115200 && cfgetospeed(&sim.line) != B115200;
    sim.line = now;
    return opened;
}

// Logs the pins as they are now, at the current cycle.
void SampleNow() {
    sim.pending_cycle = sim.avr->cycle;
    SampleTimer(sim.avr, 0, nullptr);
}

// Puts the chip into reset: registers (pins undriven) as at power-on, the clock held.
void HoldInReset(const char* why) {
    avr_cycle_count_t total = sim.base_cycles + sim.avr->cycle;
    LogEvent("reset", sim.avr->cycle, why);
    // Clears every register and cycle timer without announcing the pins; some versions also
    // restart the cycle count.
    avr_reset(sim.avr);
    sim.base_cycles = total - sim.avr->cycle;
    SampleNow();
    sim.held_until = MonoNs() + BootHoldMs * 1000000;
}

// Ends the hold: the chip's clock catches up with the wall clock and the firmware starts.
void Boot() {
    sim.held_until = 0;
    int64_t wall_ns = MonoNs() - sim.start_ns;
    sim.base_cycles =
        static_cast<avr_cycle_count_t>(wall_ns / 1000 * (ChipHz / 1000000)) - sim.avr->cycle;
    avr_cycle_timer_register(sim.avr, StepCycles, StepTimer, nullptr);
    LogEvent("boot", sim.avr->cycle, "");
}

// Runs the chip up to the wall clock, then waits one step; until told to stop.
int Run() {
    timespec step{0, 100000};
    while (!stop_requested) {
        if (reset_requested) {
            reset_requested = 0;
            HoldInReset(" signal");
        } else if (LineOpened()) {
            HoldInReset(" line");
        }
        if (sim.held_until != 0) {
            if (MonoNs() < sim.held_until) {
                nanosleep(&step, nullptr);
                continue;
            }
            Boot();
        }
        if (mark_requested) {
            mark_requested = 0;
            LogEvent("mark", mark_cycle, "");
        }
        int64_t wall_ns = MonoNs() - sim.start_ns;
        auto target = static_cast<avr_cycle_count_t>(wall_ns / 1000 * (ChipHz / 1000000));
        // A chip behind the wall clock catches up a slice at a time, with the signals and the
        // line looked at between slices: run to the wall clock in one go, a chip slower than
        // real time (a busy machine) would fall further behind on every run, and a mark or a
        // reset wait for ever longer runs.
        const avr_cycle_count_t slice_end = sim.base_cycles + sim.avr->cycle + SliceCycles;
        const bool behind = target > slice_end;
        if (behind) target = slice_end;
        while (sim.base_cycles + sim.avr->cycle < target) {
            int state = avr_run(sim.avr);
            if (state == cpu_Done || state == cpu_Crashed) {
                LogEvent("halted", sim.avr->cycle, "");
                return 1;
            }
        }
        if (!behind) nanosleep(&step, nullptr);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: yolk_simboard FIRMWARE.elf LOGFILE [HELLO_VERSION]\n");
        return 2;
    }
    sim.log = std::fopen(argv[2], "w");
    if (sim.log == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    struct sigaction sa = {};
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = OnReset;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = OnMark;
    sigaction(SIGUSR2, &sa, nullptr);
    // The UART bridge's thread, started by Load, must never take the harness's signals: its
    // select() would fail with EINTR and the bridge end, the chip's bytes no longer reaching the
    // terminal. It inherits the mask in force when it starts; the main thread then unblocks.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&handled, sig);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    bool loaded = Load(argv[1], argc == 4 ? argv[3] : nullptr);
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
    if (!loaded) return 2;
    std::fprintf(sim.log, "pty %s\n", sim.pty.port[0].slavename);
    sim.start_ns = MonoNs();
    std::fprintf(sim.log, "start %lld\n", static_cast<long long>(sim.start_ns));
    std::fflush(sim.log);
    tcgetattr(sim.pty.port[0].s, &sim.line);
    SampleNow();
    return Run();
}
