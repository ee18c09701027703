// The session file: creation stamp, column header, one row per port change, and its erasure.
#include "portlog/sessionfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/ports.h"
#include "portlog/sessionformat.h"

namespace {

// The name kept to one plain file in the current directory, still in code page 857: no "/" or
// NUL, and never "", "." or "..".
std::string SafeName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
    return safe;
}

// The file's path as the file system names it: UTF-8, like the rest of the user's files.
std::string FilePath(const std::string& name) {
    return Cp857ToUtf8(SafeName(name));
}

// The recording cannot go on: the screen closes, the car stops, and the error is reported with
// its number as the exit status. Rows already written stay in the file.
[[noreturn]] void SessionFileFailed(const std::string& name, int error) {
    CloseGraph();
    PortOut(LptDataPort, 0);
    // "  Oturum dosyası "…": … (hata …)"
    WriteText("  Oturum dosyas\x8d \"" + SafeName(name) + "\": " +
              TerminalToCp857(std::strerror(error)) + " (hata " + std::to_string(error) + ")");
    WriteLine();
    std::exit(error < 1 ? 1 : error > 255 ? 255 : error);
}

void WriteAll(int fd, const std::string& name, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // Take back a partial line (a full disk), so the file keeps whole rows only.
            if (done > 0) (void)!ftruncate(fd, lseek(fd, 0, SEEK_END) - static_cast<off_t>(done));
            close(fd);
            SessionFileFailed(name, error);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string CreationLine() {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    GetClockTime(&hour, &minute, &second, &hundredths);
    int year = 0, month = 0, day = 0, day_of_week = 0;
    GetClockDate(&year, &month, &day, &day_of_week);
    return SessionCreatedPrefix + std::to_string(month) + "/" + std::to_string(day) + "/" +
           std::to_string(year) + SessionCreatedMiddle + std::to_string(hour) + ":" +
           std::to_string(minute) + ":" + std::to_string(second);
}

}  // namespace

void AppendSessionRow(const std::string& name, const std::string& timeText,
                      const std::string& portText, const std::string& binText,
                      const std::string& decText) {
    const std::string path = FilePath(name);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file is created; any other refusal is an error, and an existing file
        // is never truncated.
        if (errno != ENOENT) SessionFileFailed(name, errno);
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) SessionFileFailed(name, errno);
        WriteAll(
            fd, name,
            CreationLine() + SessionLineEnd + SessionLineEnd + SessionHeaderLine + SessionLineEnd);
    }
    if (!timeText.empty()) {
        WriteAll(fd, name,
                 std::string(SessionRowIndent, ' ') + timeText + SessionSeparator + portText +
                     SessionSeparator + binText + SessionSeparator + decText + SessionLineEnd);
    }
    if (close(fd) != 0) SessionFileFailed(name, errno);
}

void DeleteIfExists(const std::string& name) {
    const std::string path = FilePath(name);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (close(fd) != 0) SessionFileFailed(name, errno);
    if (unlink(path.c_str()) != 0) SessionFileFailed(name, errno);
}

std::string BinaryText(int32_t v) {
    const int digits = (v >= -128 && v <= 255) ? 8 : (v >= -32768 && v <= 32767) ? 16 : 32;
    uint32_t bits = static_cast<uint32_t>(v);
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        if (bits & 1u) text[static_cast<std::size_t>(i)] = '1';
        bits >>= 1;
    }
    return text;
}
