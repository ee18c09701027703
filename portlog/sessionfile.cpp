// The session file: creation stamp, column header, one row per port change; the lock a
// recording holds on it, and what becomes of a file already standing under its name.
#include "portlog/sessionfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/graphics.h"
#include "platform/i18n.h"
#include "platform/ports.h"
#include "portlog/sessionformat.h"

namespace {

// Every open of the session file: a final symbolic link is refused (ELOOP), a named pipe never
// makes the open wait for a reader.
constexpr int OpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// Attempts at readying the file when other copies change it at the same moment.
constexpr int StartAttempts = 5;
// Highest N tried for a backup name <name>.~N~.
constexpr unsigned MaxBackup = 1000000;

// The file of the recording that runs, and what this run has written.
struct SessionState {
    int lock_fd = -1;          // the file locked while recording (flock, exclusive); -1: none
    std::string lock_path;     // its path
    bool made_here = false;    // the locked file was created by this recording
    std::string written_path;  // the last file this run gave a header, "" for none
    struct stat written = {};  // that file, to know it is still the one under its name
    long rows = 0;             // data rows written to it since its header
};
SessionState session;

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

// What stands under the name when it is not a plain file, as the refusal names it; nullptr for a
// plain file or nothing.
const char* WhatStands(const std::string& name) {
    struct stat st = {};
    if (fstatat(AT_FDCWD, FilePath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    if (S_ISLNK(st.st_mode)) return _("a symbolic link");
    if (S_ISFIFO(st.st_mode)) return _("a named pipe");
    if (S_ISDIR(st.st_mode)) return _("a directory");
    if (S_ISSOCK(st.st_mode)) return _("a socket");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return _("a device");
    return nullptr;
}

// The recording cannot go on: the screen closes, the car stops, and the error is reported with
// its number as the exit status. Rows already written stay in the file.
[[noreturn]] void SessionFileFailed(const std::string& name, int error) {
    CloseGraph();
    PortOut(LptDataPort, 0);
    // The report is the program's own message, in the user's language and the terminal's
    // character set; the console takes code page 857. A refusal of what is not a plain file
    // says what it is: the error's own words ("No such device or address") would not.
    const std::string shown = Cp857ToTerminal(EscapeControls(SafeName(name)));
    const char* what =
        error == ELOOP || error == ENXIO || error == EISDIR ? WhatStands(name) : nullptr;
    const std::string report =
        what != nullptr
            ? Format(_("\"%s\" is %s, not a session file; nothing was written (error %d)"),
                     shown.c_str(), what, error)
            : Format(_("session file \"%s\": %s (error %d)"), shown.c_str(), std::strerror(error),
                     error);
    WriteText("  " + TerminalToCp857(report));
    WriteLine();
    std::exit(error < 1 ? 1 : error > 255 ? 255 : error);
}

// One line on the terminal, as the program's other notes go while the window is open; format is
// a translated message.
void Note(const std::string& line) {
    std::fprintf(stderr, "yolkuman: %s\n", line.c_str());
}

// The error standing for something that is not a plain file; 0 for a plain file.
int NotPlainError(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

// Read-only is what the mode says, whoever runs the program: root's power to write a file
// without a write bit is never used.
bool ModeWritable(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}
bool Writable(const std::string& path, const struct stat& st) {
    return ModeWritable(st) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The path still names the file st describes.
bool SameFile(const std::string& path, const struct stat& st) {
    struct stat now = {};
    return fstatat(AT_FDCWD, path.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// While a recording holds its file, a row goes into that file alone (st: the file just opened),
// and only while it has no other name: another file linked or moved in under the session's name,
// or a second name given to the recording elsewhere, takes the error path, as a symbolic link
// does.
bool RecordingsOwnFile(const struct stat& st) {
    struct stat held = {};
    if (session.lock_fd < 0) return true;
    if (fstat(session.lock_fd, &held) != 0) return false;
    return st.st_dev == held.st_dev && st.st_ino == held.st_ino && st.st_nlink == 1;
}

// The file's first line begins as this program's recordings do.
bool IsRecording(int fd) {
    std::string start(SessionCreatedPrefix.size(), '\0');
    std::size_t got = 0;
    while (got < start.size()) {
        const ssize_t n =
            pread(fd, start.data() + got, start.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return start == SessionCreatedPrefix;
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

// The recording's lock moves to fd, which stays open (as a copy) until the recording stops.
void HoldLock(int fd, const std::string& path, bool made_here) {
    if (session.lock_fd >= 0) close(session.lock_fd);
    session.lock_fd = fd;
    session.lock_path = path;
    session.made_here = made_here;
}

// Moves a file that is not a recording out of the way under the first free <name>.~N~; an
// existing name is never replaced.
void KeepAsBackup(const std::string& name, const std::string& path) {
    for (unsigned n = 1; n <= MaxBackup; ++n) {
        const std::string backup = path + ".~" + std::to_string(n) + "~";
        int error = 0;
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // A file system without the no-replace rename: a new link cannot replace either.
            if (error == EINVAL || error == ENOSYS) {
                error = link(path.c_str(), backup.c_str()) == 0 ? 0 : errno;
                if (error == 0 && unlink(path.c_str()) != 0) SessionFileFailed(name, errno);
            }
        }
        if (error == 0) {
            Note(Format(_("\"%s\" is not a recording of this program; it is kept as \"%s\""),
                        EscapeControls(path).c_str(), EscapeControls(backup).c_str()));
            return;
        }
        if (error != EEXIST) SessionFileFailed(name, error);
    }
    SessionFileFailed(name, EEXIST);
}

// What stood under the session's name, once dealt with.
enum Standing { NameFree, ReadOnlyKept, HeldByAnother, ChangedMeanwhile };

// Clears the name for a new recording: an earlier recording is erased, any other plain file
// kept under a backup name; a read-only file stays as it is, and anything but a plain file
// ends the program as a failed open does.
Standing ClearName(const std::string& name, const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | OpenFlags);
    struct stat st = {};
    if (fd < 0) {
        if (errno == ENOENT) return NameFree;
        if (errno != EACCES) SessionFileFailed(name, errno);
        // Not readable, so neither lockable nor known to be a recording.
        if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            SessionFileFailed(name, errno);
        if (const int error = NotPlainError(st)) SessionFileFailed(name, error);
        if (!Writable(path, st)) return ReadOnlyKept;
        KeepAsBackup(name, path);
        return NameFree;
    }
    if (fstat(fd, &st) != 0) SessionFileFailed(name, errno);
    if (const int error = NotPlainError(st)) SessionFileFailed(name, error);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return HeldByAnother;
        SessionFileFailed(name, error);
    }
    if (!SameFile(path, st)) {
        close(fd);
        return ChangedMeanwhile;
    }
    if (!Writable(path, st)) {
        HoldLock(fd, path, false);
        return ReadOnlyKept;
    }
    if (IsRecording(fd)) {
        if (unlink(path.c_str()) != 0) SessionFileFailed(name, errno);
    } else {
        KeepAsBackup(name, path);
    }
    close(fd);
    return NameFree;
}

}  // namespace

void AppendSessionRow(const std::string& name, const std::string& timeText,
                      const std::string& portText, const std::string& binText,
                      const std::string& decText) {
    const std::string path = FilePath(name);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | OpenFlags);
    bool made = false;
    if (fd < 0) {
        // Only a missing file is created; any other refusal is an error, and an existing file
        // is never truncated.
        if (errno != ENOENT) SessionFileFailed(name, errno);
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | OpenFlags, 0666);
        if (fd < 0) SessionFileFailed(name, errno);
        made = true;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0) SessionFileFailed(name, errno);
    if (const int error = NotPlainError(st)) SessionFileFailed(name, error);
    if (!ModeWritable(st)) SessionFileFailed(name, EACCES);
    if (!made && !RecordingsOwnFile(st)) {
        close(fd);
        SessionFileFailed(name, EEXIST);
    }
    // A file made while recording (the first was removed) takes over the recording's lock.
    if (made && session.lock_fd >= 0 && path == session.lock_path &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0) HoldLock(copy, path, true);
    }
    // The header goes into a new file, or the empty one readied when the recording started.
    if (made || st.st_size == 0) {
        WriteAll(
            fd, name,
            CreationLine() + SessionLineEnd + SessionLineEnd + SessionHeaderLine + SessionLineEnd);
        session.written_path = path;
        session.written = st;
        session.rows = 0;
    }
    if (!timeText.empty()) {
        WriteAll(fd, name,
                 std::string(SessionRowIndent, ' ') + timeText + SessionSeparator + portText +
                     SessionSeparator + binText + SessionSeparator + decText + SessionLineEnd);
        if (path == session.written_path) ++session.rows;
    }
    if (close(fd) != 0) SessionFileFailed(name, errno);
}

bool StartSessionFile(const std::string& name) {
    StopSessionFile();
    const std::string path = FilePath(name);
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        const Standing standing = ClearName(name, path);
        if (standing == HeldByAnother) break;
        if (standing == ChangedMeanwhile) continue;
        session.written_path.clear();
        session.rows = 0;
        // A read-only file is left alone: the first row ends the program with its error.
        if (standing == ReadOnlyKept) return true;
        // The empty file is made and locked now, so that another copy finds it taken; its
        // header follows with the first row.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | OpenFlags, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) SessionFileFailed(name, errno);
        struct stat st = {};
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !SameFile(path, st)) {
            close(fd);
            continue;
        }
        HoldLock(fd, path, true);
        return true;
    }
    Note(Format(_("\"%s\" is being recorded by another copy of this program; recording not "
                  "started"),
                EscapeControls(path).c_str()));
    return false;
}

void StopSessionFile() {
    if (session.lock_fd < 0) return;
    struct stat st = {};
    // A recording that wrote nothing leaves no file behind, as if it had never made one.
    if (session.made_here && fstat(session.lock_fd, &st) == 0 && st.st_size == 0 &&
        SameFile(session.lock_path, st))
        unlink(session.lock_path.c_str());
    close(session.lock_fd);
    session.lock_fd = -1;
}

void EndSessionFile() {
    StopSessionFile();
    // Said only of a file still there as this run wrote it, not of one another copy made since.
    if (session.written_path.empty() || !SameFile(session.written_path, session.written)) return;
    Note(Format(
        ngettext("session file \"%s\" written: %ld row", "session file \"%s\" written: %ld rows",
                 static_cast<unsigned long>(session.rows)),
        EscapeControls(session.written_path).c_str(), session.rows));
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
