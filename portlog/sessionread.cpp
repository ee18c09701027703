// Reading a session file or a port trace back as the steps of the drive, line by line.
#include "portlog/sessionread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/format.h"
#include "platform/i18n.h"
#include "portlog/sessionfile.h"
#include "portlog/sessionformat.h"

namespace {

// Longer than any line of either format; a longer line is bad data and is read no further.
constexpr std::size_t MaxLineBytes = 128;
// Digits a number may have before it could overflow 64 bits.
constexpr std::size_t MaxDigits = 18;

// Binary digits of a data row's value (0-255).
constexpr std::size_t BinWidth = 8;
// Where the fields of a data row start, as the writer lays them out.
const std::size_t SepWidth = SessionSeparator.size();
constexpr std::size_t TimeAt = SessionRowIndent;
const std::size_t PortAt = TimeAt + SessionTimeWidth + SepWidth;
const std::size_t BinAt = PortAt + SessionPortText.size() + SepWidth;
const std::size_t DecAt = BinAt + BinWidth + SepWidth;

// One row of the file: a session file's held time (of the value before) or a trace's time.
struct Row {
    int64_t time_us = 0;
    int value = 0;
    long line = 0;
};

enum LineResult { LineRead, LineNone, LineCut, LineLong, LineFailed };

struct ReaderState {
    FILE* file = nullptr;
    std::string path;
    RecordingKind kind = RecordingSession;
    int64_t limit = -1;  // bytes to read at most; -1 for the whole file
    int64_t bytes = 0;   // read so far
    long line = 0;       // the line last read, 1-based
    char text[MaxLineBytes + 1] = {};
    std::size_t length = 0;   // bytes in text, without the "\n"
    bool have_first = false;  // a trace's first row, read to tell the kind, still to be used
    Row first;
    bool pending = false;  // a step begun, its length still growing
    RecordingStep step;
    int64_t last_trace_us = 0;  // a trace's previous time
    bool ended = false;
};
ReaderState rd;

RecordingStatus Bad(std::string* error, long line, const std::string& what) {
    *error = rd.path + ": " + Format(_("line %s: %s"), std::to_string(line).c_str(), what.c_str());
    return RecordingBadData;
}

RecordingStatus Unreadable(std::string* error, const std::string& what) {
    *error = rd.path + ": " + what;
    return RecordingUnreadable;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out + "\"";
}

// One line into rd.text, its "\n" dropped; a line longer than MaxLineBytes is left unread.
LineResult ReadLine() {
    rd.length = 0;
    bool any = false;
    for (;;) {
        if (rd.limit >= 0 && rd.bytes >= rd.limit) break;
        const int c = getc_unlocked(rd.file);
        if (c == EOF) {
            if (std::ferror(rd.file)) return LineFailed;
            break;
        }
        if (!any) ++rd.line;
        any = true;
        ++rd.bytes;
        if (c == '\n') return LineRead;
        if (rd.length == MaxLineBytes) return LineLong;
        rd.text[rd.length++] = static_cast<char>(c);
    }
    return any ? LineCut : LineNone;
}

std::string_view Text() {
    return {rd.text, rd.length};
}

bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > MaxDigits) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int64_t Number(std::string_view digits) {
    int64_t n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// Seconds as the table writes them ("   12.5", cut to seven characters) to microseconds.
bool ParseSeconds(std::string_view text, int64_t* us) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (!AllDigits(whole) || (!fraction.empty() && !AllDigits(fraction))) return false;
    int64_t micro = 0, scale = 100000;
    for (char c : fraction.substr(0, 6)) {
        micro += (c - '0') * scale;
        scale /= 10;
    }
    *us = Number(whole) * 1000000 + micro;
    return true;
}

// The line read, its CR removed; false if it had none.
bool DropCr() {
    if (rd.length == 0 || rd.text[rd.length - 1] != '\r') return false;
    --rd.length;
    return true;
}

RecordingStatus LineFault(LineResult r, std::string* error) {
    switch (r) {
        case LineCut:
            return Bad(error, rd.line, _("the last line is cut short: it has no line end"));
        case LineLong:
            return Bad(error, rd.line,
                       _("the line is longer than any line of a session file or port trace"));
        case LineFailed:
            return Unreadable(error, std::strerror(errno));
        default:
            return RecordingOk;
    }
}

// "M/D/Y ,  h:m:s" of line 1.
bool ParseStamp(std::string_view text, RecordingInfo* info) {
    int* fields[6] = {&info->month, &info->day,    &info->year,
                      &info->hour,  &info->minute, &info->second};
    const std::string_view after[6] = {"/", "/", SessionCreatedMiddle, ":", ":", ""};
    for (int i = 0; i < 6; ++i) {
        const std::size_t end = after[i].empty() ? text.size() : text.find(after[i]);
        if (end == std::string_view::npos || end > 4 || !AllDigits(text.substr(0, end)))
            return false;
        *fields[i] = static_cast<int>(Number(text.substr(0, end)));
        text.remove_prefix(end + after[i].size());
    }
    return info->month >= 1 && info->month <= 12 && info->day >= 1 && info->day <= 31 &&
           info->hour <= 23 && info->minute <= 59 && info->second <= 59;
}

// "<microseconds> <value>", as the port trace writes it.
bool ParseTraceLine(Row* row) {
    const std::string_view text = Text();
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || !AllDigits(text.substr(0, space)) ||
        !AllDigits(text.substr(space + 1)))
        return false;
    row->time_us = Number(text.substr(0, space));
    const int64_t value = Number(text.substr(space + 1));
    row->value = value > 255 ? 256 : static_cast<int>(value);
    row->line = rd.line;
    return true;
}

RecordingStatus OutOfRange(std::string* error, std::string_view digits) {
    return Bad(error, rd.line,
               Format(_("the value %s is outside 0-255"), std::string(digits).c_str()));
}

RecordingStatus ReadSessionHeader(RecordingInfo* info, std::string* error) {
    if (!DropCr()) return Bad(error, rd.line, _("the line does not end in CR LF"));
    if (!ParseStamp(Text().substr(SessionCreatedPrefix.size()), info))
        return Bad(error, rd.line, _("the creation stamp is not a date and time"));
    for (int line = 2; line <= SessionHeaderLines; ++line) {
        const LineResult r = ReadLine();
        if (r == LineNone || r == LineCut)
            return Bad(error, line, _("the file ends inside the session file's header"));
        if (r != LineRead) return LineFault(r, error);
        if (!DropCr()) return Bad(error, rd.line, _("the line does not end in CR LF"));
        const std::string_view expected = line == 2 ? std::string_view() : SessionHeaderLine;
        if (Text() != expected)
            return Bad(error, rd.line,
                       line == 2 ? _("the line after the creation stamp is not empty")
                                 : _("this is not the column header of a session file"));
    }
    return RecordingOk;
}

RecordingStatus ParseSessionRow(Row* row, std::string* error) {
    if (!DropCr()) return Bad(error, rd.line, _("the line does not end in CR LF"));
    const std::string_view text = Text();
    const std::string_view sep = SessionSeparator;
    if (text.size() <= DecAt || text.substr(0, TimeAt) != std::string(TimeAt, ' ') ||
        text.substr(PortAt - SepWidth, SepWidth) != sep ||
        text.substr(PortAt, SessionPortText.size()) != SessionPortText ||
        text.substr(BinAt - SepWidth, SepWidth) != sep ||
        text.substr(DecAt - SepWidth, SepWidth) != sep)
        return Bad(error, rd.line, _("this is not a data row of a session file"));
    const std::string_view time = text.substr(TimeAt, SessionTimeWidth);
    if (!ParseSeconds(time, &row->time_us))
        return Bad(error, rd.line, Format(_("the time %s is not a number"), Quoted(time).c_str()));
    const std::string_view dec = text.substr(DecAt);
    if (!AllDigits(dec))
        return Bad(error, rd.line, Format(_("the value %s is not a number"), Quoted(dec).c_str()));
    if (Number(dec) > 255) return OutOfRange(error, dec);
    row->value = static_cast<int>(Number(dec));
    const std::string_view bin = text.substr(BinAt, BinWidth);
    if (bin != BinaryText(row->value))
        return Bad(error, rd.line,
                   Format(_("the binary digits %s do not match the value %s"),
                          std::string(bin).c_str(), std::string(dec).c_str()));
    row->line = rd.line;
    return RecordingOk;
}

// The next row of the file into *row: Ok, End, or a fault.
RecordingStatus NextRow(Row* row, std::string* error) {
    if (rd.have_first) {
        rd.have_first = false;
        *row = rd.first;
        return RecordingOk;
    }
    const LineResult r = ReadLine();
    if (r == LineNone) return RecordingEnd;
    if (r != LineRead) return LineFault(r, error);
    if (rd.kind == RecordingSession) return ParseSessionRow(row, error);
    if (!ParseTraceLine(row))
        return Bad(error, rd.line,
                   _("this is not a line of a port trace (\"<microseconds> <value>\")"));
    if (row->value > 255) return OutOfRange(error, Text().substr(Text().find(' ') + 1));
    if (row->time_us < rd.last_trace_us)
        return Bad(error, rd.line, _("the time is earlier than on the line before"));
    return RecordingOk;
}

// Reads the first line of the open file, and the rest of a session file's header.
RecordingStatus ReadHeader(RecordingInfo* info, std::string* error) {
    const LineResult r = ReadLine();
    if (r == LineNone) return Bad(error, 1, _("the file is empty"));
    if (r == LineFailed) return LineFault(r, error);
    if (Text().substr(0, SessionCreatedPrefix.size()) == SessionCreatedPrefix) {
        if (r != LineRead) return LineFault(r, error);
        rd.kind = RecordingSession;
        return ReadSessionHeader(info, error);
    }
    if (r == LineRead && ParseTraceLine(&rd.first)) {
        rd.kind = info->kind = RecordingTrace;
        if (rd.first.value > 255) return OutOfRange(error, Text().substr(Text().find(' ') + 1));
        rd.have_first = true;
        rd.last_trace_us = rd.first.time_us;
        return RecordingOk;
    }
    if (r == LineCut && ParseTraceLine(&rd.first)) return LineFault(r, error);
    return Bad(error, 1, _("this is neither a session file nor a port trace"));
}

}  // namespace

RecordingStatus OpenRecording(const std::string& path, int64_t byte_limit, RecordingInfo* info,
                              std::string* error) {
    CloseRecording();
    rd.path = path;
    rd.limit = byte_limit;
    *info = RecordingInfo{};
    error->clear();
    // Never blocks on a FIFO nor waits for a device: only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Unreadable(error, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Unreadable(error, _("not a regular file"));
    }
    rd.file = fdopen(fd, "rb");
    if (rd.file == nullptr) {
        close(fd);
        return Unreadable(error, std::strerror(errno));
    }
    return ReadHeader(info, error);
}

RecordingStatus RewindRecording(int64_t byte_limit, RecordingInfo* info, std::string* error) {
    *info = RecordingInfo{};
    error->clear();
    if (rd.file == nullptr) return Unreadable(error, std::strerror(EBADF));
    FILE* const file = rd.file;
    const std::string path = rd.path;
    if (std::fseek(file, 0, SEEK_SET) != 0) return Unreadable(error, std::strerror(errno));
    rd = ReaderState{};
    rd.file = file;
    rd.path = path;
    rd.limit = byte_limit;
    return ReadHeader(info, error);
}

RecordingStatus NextRecordingStep(RecordingStep* step, std::string* error) {
    error->clear();
    for (;;) {
        if (rd.ended) {
            if (!rd.pending) return RecordingEnd;
            rd.pending = false;
            *step = rd.step;
            return RecordingOk;
        }
        Row row;
        const RecordingStatus status = NextRow(&row, error);
        if (status == RecordingEnd) {
            rd.ended = true;
            continue;
        }
        if (status != RecordingOk) return status;
        const uint8_t value = static_cast<uint8_t>(row.value);
        // A session row's time is how long the value before it was held; the first row's time
        // belongs to a value shown before the recording began, which the file does not hold.
        const int64_t held =
            rd.kind == RecordingSession ? row.time_us : row.time_us - rd.last_trace_us;
        rd.last_trace_us = row.time_us;
        if (!rd.pending) {
            rd.step = RecordingStep{0, 0, value, row.line};
            rd.pending = true;
            continue;
        }
        if (held > RecordingMaxUs - rd.step.start_us - rd.step.duration_us)
            return Bad(error, row.line,
                       _("the drive is longer than the tools can represent (31 years)"));
        rd.step.duration_us += held;
        if (value == rd.step.value) continue;
        *step = rd.step;
        rd.step = RecordingStep{step->start_us + step->duration_us, 0, value, row.line};
        return RecordingOk;
    }
}

int64_t RecordingBytesRead() {
    return rd.bytes;
}

void CloseRecording() {
    if (rd.file != nullptr) std::fclose(rd.file);
    rd = ReaderState{};
}
