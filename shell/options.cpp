// The command line and the program-wide start: the options, then the port's opening step.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "common/cli.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "shell/options.h"
#include "version.h"

namespace {

// Codes getopt_long returns; an option with a short form uses its letter.
enum OptionCode { OptHelp = 'h', OptVersion = 'V', OptHold = 0x100, OptDesktopNumLock };

// The program's own options; --port and --trace come with the shared port options. A new one
// is a row here and a case in ParseOptions.
const option LongOptions[] = {
    {"help", no_argument, nullptr, OptHelp},
    {"version", no_argument, nullptr, OptVersion},
    {"hold", no_argument, nullptr, OptHold},
    {"desktop-num-lock", no_argument, nullptr, OptDesktopNumLock},
    {nullptr, 0, nullptr, 0},
};
// No colon follows either letter, so neither takes an argument. The options without a letter
// return codes from 0x100 up, beyond any character, so they cannot clash with one.
const char ShortOptions[] = "hV";

}  // namespace

// Starts from default options, so nothing set earlier in *options survives. The first help or
// version code ends the parse at once, and what follows it is not examined. *error matters only
// with OptionsBad.
OptionsResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    // NextOption moves this on; after the loop it is the index in argv of the first argument that
    // is not an option.
    int next = 0;
    for (;;) {
        // The shared port options go straight into options->port, so the switch has no case for
        // them.
        int code = NextOption(argc, argv, LongOptions, ShortOptions, &next, &options->port, error);
        if (code == -1) break;
        switch (code) {
            case OptHelp:
                return OptionsHelp;
            case OptVersion:
                return OptionsVersion;
            case OptHold:
                options->hold = true;
                break;
            case OptDesktopNumLock:
                options->desktop_num_lock = true;
                break;
            default:  // '?': *error says what
                return OptionsBad;
        }
    }
    // The program takes no plain arguments: for "yolkuman sim", next is 1 and argc 2, so "sim" is
    // reported. Only the first such argument is named.
    if (next < argc) {
        *error = Format(_("unexpected argument %s"), argv[next]);
        return OptionsBad;
    }
    return OptionsRun;
}

// Nothing derives this text from LongOptions: a new row there needs its lines here too, in the
// synopsis and in the list. It is returned, not printed, so that PlatformStart can check the
// write.
std::string UsageText() {
    return _(
        "Usage: yolkuman [--port auto|sim|list|DEVICE] [--trace FILE] [--hold]\n"
        "                [--desktop-num-lock]\n"
        "       yolkuman --help | --version\n"
        "\n"
        "  --port auto           the first /dev/parportN that can be claimed, else a\n"
        "                        simulated port (the default)\n"
        "  --port sim            a simulated port: a latch that reads back what was\n"
        "                        written\n"
        "  --port /dev/parportN  this port; the program stops if it cannot be used\n"
        "  --port /dev/ttyACM0   a YOLKUMAN board on this serial device (any terminal\n"
        "                        device, also /dev/serial/by-id/...); stops without\n"
        "                        its hello\n"
        "  --port gpio:CHIP:L0,...,L7\n"
        "                        the data bits on these lines of a GPIO chip, bit 0\n"
        "                        first; CHIP by its label, name or number (a\n"
        "                        Raspberry Pi 4: gpio:pinctrl-bcm2711:17,27,22,23,24,\n"
        "                        25,5,6; a Pi 5: gpio:pinctrl-rp1:...); fewer lines\n"
        "                        drive the low bits only\n"
        "  --port ftdi:SERIAL    the data bits on the pins D0-D7 of an FTDI USB\n"
        "                        adapter (FT232R) in bit-bang mode, by its serial\n"
        "                        number or USB path; no firmware needed\n"
        "  --port list           the parallel ports, serial devices, GPIO chips and\n"
        "                        FTDI adapters found, and whether each can be used;\n"
        "                        opens no serial device\n"
        "  --trace FILE          append \"<monotonic microseconds> <value>\" for the\n"
        "                        first write to the data lines and for every change\n"
        "  --hold                at the end, wait for Enter before ending: for a\n"
        "                        terminal that closes with the program (the desktop\n"
        "                        menu's entry)\n"
        "  --desktop-num-lock    the arrows follow the desktop's Num Lock as a PC\n"
        "                        keyboard's do: with it off, letting an arrow go does\n"
        "                        not stop the car (left Shift does); by default it does\n"
        "  -h, --help            this text\n"
        "  -V, --version         the program's version, build, licence and fonts\n");
}

std::string VersionText() {
    std::string text = VersionLines("yolkuman") + "\n";
    text += Format(_("Built %s"), YOLK_BUILD_DATE);
    // A build without a commit has an empty string here, and the line then ends after the date.
    if (*YOLK_BUILD_COMMIT != '\0') text += Format(_(" from commit %s"), YOLK_BUILD_COMMIT);
    text += "\n";
    text +=
        _("Fonts: the stroked font is the Hershey font futural.jhf of the hershey-fonts-data\n"
          "package, read from /usr/share/hershey-fonts, or else the copy of it built into the\n"
          "program; the 8x8 bitmap font is the program's own. See NOTICE for the\n"
          "acknowledgement the Hershey fonts' licence asks for.\n");
    return text;
}

// Returns only when the program is to run with its port started; every other outcome ends the
// process here. ProgramMain calls it before StartUp, so a bad option or port is reported before
// the dialogue clears the screen.
void PlatformStart(int argc, char** argv) {
    OpenStandardDescriptors();
    // Stays ahead of the _() calls below and of ParseOptions, which words its own fault through
    // _().
    StartMessages();
    SetMemoryStep(_("the program's start"));
    ConsoleStart();
    Options options;
    std::string error;
    OptionsResult result = ParseOptions(argc, argv, &options, &error);
    // Help, version and faults all exit inside this switch, before StartPort, so asking for the
    // usage text never claims a port or opens a trace file.
    switch (result) {
        case OptionsHelp:
            // The status is 0 only if the text was really written; output to a full disk, for
            // example, ends with ExitWriteFailed.
            std::exit(WriteStandardOutput("yolkuman", UsageText()) ? 0 : ExitWriteFailed);
        case OptionsVersion:
            std::exit(WriteStandardOutput("yolkuman", VersionText()) ? 0 : ExitWriteFailed);
        case OptionsBad:
            SayUsageFault("yolkuman", error);
            std::exit(ExitUsage);
        case OptionsRun:
            break;
    }
    // A run's last lines wait to be read; the help and the version are printed and end. Registered
    // before the port's own end, so it runs after it: the car is stopped and the port free.
    if (options.hold) ConsoleHoldAtExit();
    // Called for false as well as true, so the default is set explicitly too.
    KeyboardArrowsFollowNumLock(options.desktop_num_lock);
    std::string message, warning;
    // What message holds depends on the result: the list for PortListed, which goes to standard
    // output, or the reason for a failure, which goes to standard error.
    switch (StartPort(options.port, &message, &warning)) {
        case PortListed:
            std::exit(WriteStandardOutput("yolkuman", message) ? 0 : ExitWriteFailed);
        // Both failures end with status 1. std::exit runs the handlers registered so far, so with
        // --hold the message stays readable until Enter.
        case PortFailedPort:
        case PortFailedTrace:
            std::fprintf(stderr, "yolkuman: %s\n", message.c_str());
            std::exit(1);
        case PortStarted:
            break;
    }
    // Reached only with the port started, as the other results have exited; a warning is shown and
    // the run goes on.
    if (!warning.empty()) std::fprintf(stderr, "yolkuman: %s\n", warning.c_str());
}
