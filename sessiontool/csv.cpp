// yolkuman-session csv: the drive as CSV, one row per value held.
#include <getopt.h>

#include <cstring>

#include "common/cli.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "sessiontool/tool.h"

namespace {

// Bits of the directions, in the order of their columns.
const uint8_t DirectionBits[4] = {1, 2, 4, 8};

// One CSV row: start and duration in seconds, the value, a 0/1 column per direction.
std::string CsvRow(const RecordingStep& step, int decimals) {
    std::string row = SecondsText(step.start_us, decimals) + "," +
                      SecondsText(step.duration_us, decimals) + "," + std::to_string(step.value);
    for (uint8_t bit : DirectionBits) row += (step.value & bit) ? ",1" : ",0";
    return row + "\n";
}

}  // namespace

int WriteCsv(const std::string& path, FILE* out) {
    // A first pass checks the whole file, so bad data writes nothing at all; the second reads
    // exactly the bytes checked of the same open file, even if it grows or is replaced meanwhile.
    RecordingInfo info;
    RecordingStep step;
    std::string error;
    RecordingStatus status = OpenRecording(path, -1, &info, &error);
    while (status == RecordingOk) status = NextRecordingStep(&step, &error);
    const int64_t checked = RecordingBytesRead();
    if (status != RecordingEnd) {
        CloseRecording();
        ToolError(error);
        return RecordingExitStatus(status);
    }
    status = RewindRecording(checked, &info, &error);
    // The table shows tenths of a second; a trace has microseconds.
    const int decimals = info.kind == RecordingSession ? 1 : 6;
    std::fputs("start_s,duration_s,value,up,down,left,right\n", out);
    while (status == RecordingOk && (status = NextRecordingStep(&step, &error)) == RecordingOk)
        std::fputs(CsvRow(step, decimals).c_str(), out);
    CloseRecording();
    if (status != RecordingEnd) {
        ToolError(error);
        return RecordingExitStatus(status);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        ToolError(Format(_("cannot write the CSV: %s"), std::strerror(errno)));
        return EX_IOERR;
    }
    return 0;
}

int CsvCommand(int argc, char** argv) {
    const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    optind = 0;
    opterr = 0;  // faults are told in the user's language
    for (int code; (code = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        if (code == 'h') return ToolHelp();
        return ToolUsageFault(OptionFault(code, argv));
    }
    if (argc - optind != 1) return ToolUsageFault(_("csv needs one FILE"));
    return WriteCsv(argv[optind], stdout);
}
