// Messages in the user's language: the locale categories that concern them and the catalogue.
#include "platform/i18n.h"

#include <unistd.h>

#include <clocale>
#include <string>

namespace {

// The running program's directory, "" when it cannot be told.
std::string ProgramDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace

void StartMessages() {
    // Only these two: LC_NUMERIC and LC_TIME stay "C", so the session file's decimal points and
    // the stamps keep their form in every language.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::string dir = ProgramDirectory();
    const std::string build = YOLK_BUILD_DIR;
    std::string catalogues;
    if (dir.empty()) {
        catalogues = YOLK_LOCALEDIR;
    } else if (dir == build || dir.rfind(build + "/", 0) == 0) {
        catalogues = build + "/locale";
    } else {
        catalogues = dir + "/" YOLK_LOCALEDIR_FROM_BINDIR;
    }
    bindtextdomain(MessageDomain, catalogues.c_str());
    textdomain(MessageDomain);
}
