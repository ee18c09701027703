// yolkuman-session play on the real port: the options, the port opened as the main program opens
// it, and the same safety code for every way out.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/i18n.h"
#include "platform/real/real.h"
#include "sessiontool/play.h"
#include "sessiontool/tool.h"

int PlayCommand(int argc, char** argv) {
    const option options[] = {{"help", no_argument, nullptr, 'h'},
                              {"port", required_argument, nullptr, 'p'},
                              {"trace", required_argument, nullptr, 't'},
                              {nullptr, 0, nullptr, 0}};
    std::string port = "auto", trace;
    optind = 0;
    for (int code; (code = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (code) {
            case 'h':
                std::fputs(ToolUsage().c_str(), stdout);
                return 0;
            case 'p':
                port = optarg;
                break;
            case 't':
                trace = optarg;
                break;
            default:
                return EX_USAGE;
        }
    }
    if (port == "list") {
        std::fputs(PortListText("/sys", "/dev").c_str(), stdout);
        return 0;
    }
    if (argc - optind != 1) {
        ToolError(_("play needs one FILE"));
        return EX_USAGE;
    }
    const std::string path = argv[optind];
    // The trace appends: never to the recording itself.
    struct stat input, traced;
    if (!trace.empty() && stat(path.c_str(), &input) == 0 && stat(trace.c_str(), &traced) == 0 &&
        input.st_dev == traced.st_dev && input.st_ino == traced.st_ino) {
        ToolError(_("the trace cannot go into the recording that is played"));
        return EX_USAGE;
    }
    // The whole file is checked before the port is touched: bad data drives nothing.
    PlaySummary summary;
    if (const int status = PlanPlay(path, &summary); status != 0) return status;

    // The ways out are covered before the port is opened, so no path leaves it driven.
    InstallPortSafety();
    std::string message;
    if (port == "sim") {
        OpenSimulatedPort();
    } else if (port == "auto") {
        OpenAutoPort();
    } else if (!OpenPortDevice(port, &message)) {
        ToolError(message);
        return EX_UNAVAILABLE;
    }
    if (!trace.empty() && !OpenPortTrace(trace, &message)) {
        ToolError(message);
        return EX_CANTCREAT;
    }
    if (!StartPortGuardian())
        ToolError(
            _("cannot start the guardian process: if the program is killed, the port "
              "may stay driven."));
    std::printf("%s\n", FillText(_("Port: %s"), PortDescription()).c_str());
    const int status = PlayRecording(path, summary, stdin, stdout, isatty(STDOUT_FILENO) == 1);
    ClosePort();
    return status;
}
