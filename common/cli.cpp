// The manners both programs share on the command line.
#include "common/cli.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "platform/charset.h"
#include "platform/format.h"
#include "platform/i18n.h"

std::string VersionLines(const char* program) {
    // The year of the copyright is the release's.
    std::string text = std::string(program) + " (YOLKUMAN) " YOLK_VERSION "\n";
    text += "Copyright (C) " + std::string(YOLK_RELEASE_DATE, 4) + " The YOLKUMAN developers\n";
    text +=
        _("Licence MIT: see /usr/share/doc/yolkuman/copyright or the file LICENSE.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n");
    return text;
}

bool WriteStandardOutput(const char* program, const std::string& text) {
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    written = std::fflush(stdout) == 0 && written;
    if (!written) {
        const int error = errno != 0 ? errno : EIO;
        std::fprintf(stderr, _("%s: cannot write standard output: %s\n"), program,
                     std::strerror(error));
        // What could not be written is not tried again at exit.
        std::clearerr(stdout);
    }
    return written;
}

void SayUsageFault(const char* program, const std::string& fault) {
    // The fault quotes the command line, whose control bytes are shown, not sent to the terminal.
    std::fprintf(stderr, "%s: %s\n", program, EscapeControls(fault).c_str());
    std::fprintf(stderr, _("Try '%s --help' for more information.\n"), program);
}

std::string OptionFault(int code, char** argv) {
    std::string option = argv[optind - 1];
    option = option.rfind("--", 0) == 0 ? option.substr(0, option.find('='))
                                        : std::string("-") + static_cast<char>(optopt);
    // '?' for a known long option: "--name=VALUE" for one that takes none.
    const char* format = code == ':' ? _("option %s needs a value")
                         : optopt != 0 && std::strncmp(argv[optind - 1], "--", 2) == 0
                             ? _("option %s takes no value")
                             : _("unknown option %s");
    return Format(format, option.c_str());
}
