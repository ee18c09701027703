// yolkuman-session plot: the drive as a timeline, drawn on the system's own surface with its
// stroked font, one 640-pixel-wide tile of the picture at a time.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/cli.h"
#include "platform/charset.h"
#include "platform/format.h"
#include "platform/graphics.h"
#include "platform/i18n.h"
#include "sessiontool/plotfile.h"
#include "sessiontool/tool.h"

namespace {

constexpr int DefaultWidth = 640, MinWidth = 320, MaxWidth = 8192;
constexpr int LeftMargin = 72, RightMargin = 16;
constexpr int TitleY = 6, LanesTop = 36, LaneHeight = 26, LaneGap = 6;
constexpr int DeadStripHeight = 8;
constexpr int AxisGap = 6, BottomMargin = 34;
// Ticks of the time axis come at least this far apart.
constexpr int MinTickSpacing = 64;
// A 0 between two directions this short is the program's own dead time of a change of
// direction (50 ms; a trace shows it a little longer on a busy machine, a session file to the
// tenth of a second); a longer one is a stop the driver made. It is drawn at least
// DeadMarkWidth pixels wide, so a 50 ms dead time shows at any width.
constexpr int64_t DeadTimeMaxUs = 100000;
constexpr int DeadMarkWidth = 3;

// The lanes from the top: the four directions, then the other bits where any is set.
struct Lane {
    const char* label;
    uint8_t bits;
    int colour;
};
const Lane Lanes[5] = {{N_("Up"), 1, LightGreen},
                       {N_("Down"), 2, LightCyan},
                       {N_("Left"), 4, Yellow},
                       {N_("Right"), 8, LightMagenta},
                       {N_("other"), 0xF0, White}};
constexpr int DeadColour = LightRed;

// What the first pass learns, and where things go.
struct PlotLayout {
    std::string title;  // code page 857
    int width = DefaultWidth, height = 0;
    int lanes = 4;
    int64_t total_us = 0;
    int64_t limit = -1;  // bytes the first pass checked
    int plot_x1 = 0, plot_x2 = 0;
    int dead_y1 = 0, axis_y = 0;
};

struct TileState {
    int origin = 0;  // picture x of the tile's left edge
} tile;

int X(int picture_x) {
    return picture_x - tile.origin;
}

// The reader's longest drive times the widest picture stays in 64 bits.
static_assert(RecordingMaxUs <= INT64_MAX / MaxWidth);

int TimeX(const PlotLayout& l, int64_t us) {
    const int64_t span = l.plot_x2 - l.plot_x1;
    return l.plot_x1 + static_cast<int>(us * span / l.total_us);
}

int LaneTop(int lane) {
    return LanesTop + lane * (LaneHeight + LaneGap);
}

std::string Cp857(const char* utf8) {
    return Utf8ToCp857(utf8);
}

// The tick step: 1, 2 or 5 times a power of ten, in microseconds, at least MinTickSpacing apart.
int64_t TickStep(const PlotLayout& l, int* decimals) {
    const int64_t span = l.plot_x2 - l.plot_x1;
    const int64_t mantissas[3] = {1, 2, 5};
    int64_t step = 0;
    for (int64_t power = 10000; step == 0; power *= 10) {
        for (int64_t m : mantissas) {
            if (m * power * span >= l.total_us * MinTickSpacing || power >= 1000000000000) {
                step = m * power;
                break;
            }
        }
    }
    *decimals = step >= 1000000 ? 0 : step >= 100000 ? 1 : 2;
    return step;
}

void DrawFrame(const PlotLayout& l) {
    SetFillStyle(SolidFill, LightGray);
    Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    SetTextStyle(SmallFont, HorizDir, 5);
    SetColor(Black);
    OutTextXY(X(LeftMargin), TitleY, l.title);

    const int x1 = l.plot_x1 - 3, x2 = l.plot_x2 + 3, y1 = LanesTop - 4, y2 = l.axis_y;
    SetFillStyle(SolidFill, Black);
    Bar(X(x1), y1, X(x2), y2);
    SetColor(DarkGray);
    Line(X(x1 - 1), y1 - 1, X(x2 + 1), y1 - 1);
    Line(X(x1 - 1), y1 - 1, X(x1 - 1), y2 + 1);
    SetColor(White);
    Line(X(x1 - 1), y2 + 1, X(x2 + 1), y2 + 1);
    Line(X(x2 + 1), y1 - 1, X(x2 + 1), y2 + 1);

    SetTextStyle(SmallFont, HorizDir, 4);
    for (int lane = 0; lane < l.lanes; ++lane) {
        SetColor(Black);
        OutTextXY(X(8), LaneTop(lane) + 7, Cp857(_(Lanes[lane].label)));
        SetColor(DarkGray);
        Line(X(l.plot_x1), LaneTop(lane) + LaneHeight - 1, X(l.plot_x2),
             LaneTop(lane) + LaneHeight - 1);
    }
    SetColor(Black);
    OutTextXY(X(8), l.dead_y1 - 2, Cp857(_("dead time")));

    int decimals = 0;
    const int64_t step = TickStep(l, &decimals);
    for (int64_t t = 0; t <= l.total_us; t += step) {
        const int x = TimeX(l, t);
        SetColor(DarkGray);
        Line(X(x), LanesTop - 3, X(x), l.axis_y - 1);
        SetColor(Black);
        Line(X(x), l.axis_y + 2, X(x), l.axis_y + 5);
        const std::string label = SecondsText(t, decimals) + " s";
        OutTextXY(X(x) - static_cast<int>(label.size()) * 3, l.axis_y + 8, label);
    }
}

void DrawStep(const PlotLayout& l, const RecordingStep& s) {
    const int x1 = TimeX(l, s.start_us);
    int x2 = TimeX(l, s.start_us + s.duration_us) - 1;
    if (x2 < x1) x2 = x1;  // the shortest value is still a pixel wide
    for (int lane = 0; lane < l.lanes; ++lane) {
        if ((s.value & Lanes[lane].bits) == 0) continue;
        SetFillStyle(SolidFill, Lanes[lane].colour);
        Bar(X(x1), LaneTop(lane) + 2, X(x2), LaneTop(lane) + LaneHeight - 3);
    }
}

void DrawDeadTime(const PlotLayout& l, const RecordingStep& zero) {
    int x1 = TimeX(l, zero.start_us), x2 = TimeX(l, zero.start_us + zero.duration_us);
    if (x2 - x1 + 1 < DeadMarkWidth) {
        x1 = (x1 + x2) / 2 - DeadMarkWidth / 2;
        x2 = x1 + DeadMarkWidth - 1;
    }
    SetFillStyle(SolidFill, DeadColour);
    Bar(X(x1), l.dead_y1, X(x2), l.dead_y1 + DeadStripHeight - 1);
}

// Draws the whole picture for the tile at the current origin, reading the recording again.
RecordingStatus DrawTile(const PlotLayout& l, std::string* error) {
    DrawFrame(l);
    RecordingInfo info;
    RecordingStatus status = RewindRecording(l.limit, &info, error);
    RecordingStep before, zero, step;
    bool have_before = false, have_zero = false;
    while (status == RecordingOk && (status = NextRecordingStep(&step, error)) == RecordingOk) {
        DrawStep(l, step);
        if (step.value == 0) {
            zero = step;
            have_zero = have_before;
            continue;
        }
        if (have_zero && zero.duration_us <= DeadTimeMaxUs && before.value != step.value)
            DrawDeadTime(l, zero);
        before = step;
        have_before = true;
        have_zero = false;
    }
    return status;
}

// First pass: checks the whole file and measures the drive; the recording stays open for the
// tiles.
RecordingStatus Measure(const std::string& path, PlotLayout* l, std::string* error) {
    RecordingInfo info;
    RecordingStep step;
    bool other_bits = false;
    RecordingStatus status = OpenRecording(path, -1, &info, error);
    while (status == RecordingOk && (status = NextRecordingStep(&step, error)) == RecordingOk) {
        l->total_us = step.start_us + step.duration_us;
        other_bits = other_bits || (step.value & 0xF0) != 0;
    }
    l->limit = RecordingBytesRead();
    if (status != RecordingEnd) return status;
    if (l->total_us <= 0) l->total_us = 1000000;

    const std::size_t slash = path.rfind('/');
    l->title = Utf8ToCp857(slash == std::string::npos ? path : path.substr(slash + 1));
    if (info.kind == RecordingSession) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "   %04d-%02d-%02d %02d:%02d:%02d", info.year,
                      info.month, info.day, info.hour, info.minute, info.second);
        l->title += stamp;
    } else {
        l->title += "   " + Cp857(_("(port trace)"));
    }
    l->lanes = other_bits ? 5 : 4;
    l->plot_x1 = LeftMargin;
    l->plot_x2 = l->width - RightMargin;
    l->dead_y1 = LaneTop(l->lanes);
    l->axis_y = l->dead_y1 + DeadStripHeight + AxisGap;
    l->height = l->axis_y + BottomMargin;
    return RecordingEnd;
}

}  // namespace

int WritePlot(const std::string& path, const std::string& out_path, int width, bool replace) {
    PlotLayout layout;
    layout.width = width;
    std::string error;
    RecordingStatus status = Measure(path, &layout, &error);
    if (status != RecordingEnd) {
        CloseRecording();
        ToolError(error);
        return RecordingExitStatus(status);
    }
    // The picture, as colour indices; its size depends on the width alone, not on the file.
    std::vector<uint8_t> picture(static_cast<std::size_t>(layout.width) * layout.height);
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
    for (tile.origin = 0; tile.origin < layout.width; tile.origin += ScreenWidth) {
        status = DrawTile(layout, &error);
        if (status != RecordingEnd) {
            CloseRecording();
            CloseGraph();
            ToolError(error);
            return RecordingExitStatus(status);
        }
        const uint8_t* fb = FrameBuffer();
        const int columns = std::min(ScreenWidth, layout.width - tile.origin);
        for (int y = 0; y < layout.height; ++y)
            std::memcpy(&picture[static_cast<std::size_t>(y) * layout.width + tile.origin],
                        fb + y * ScreenWidth, static_cast<std::size_t>(columns));
    }
    CloseRecording();
    CloseGraph();
    return WritePalettePng(out_path, path, picture, layout.width, layout.height, replace);
}

int PlotCommand(int argc, char** argv) {
    const option options[] = {{"help", no_argument, nullptr, 'h'},
                              {"output", required_argument, nullptr, 'o'},
                              {"width", required_argument, nullptr, 'w'},
                              {"force", no_argument, nullptr, 'f'},
                              {nullptr, 0, nullptr, 0}};
    std::string out;
    int width = DefaultWidth;
    bool replace = false;
    optind = 0;
    opterr = 0;  // faults are told in the user's language
    for (int code; (code = getopt_long(argc, argv, ":ho:w:f", options, nullptr)) != -1;) {
        switch (code) {
            case 'h':
                return ToolHelp();
            case 'o':
                out = optarg;
                break;
            case 'w': {
                char* end = nullptr;
                const long w = std::strtol(optarg, &end, 10);
                if (*optarg == '\0' || *end != '\0' || w < MinWidth || w > MaxWidth) {
                    return ToolUsageFault(
                        Format(_("--width must be a number of pixels from %s to %s"),
                               std::to_string(MinWidth).c_str(), std::to_string(MaxWidth).c_str()));
                }
                width = static_cast<int>(w);
                break;
            }
            case 'f':
                replace = true;
                break;
            default:
                return ToolUsageFault(OptionFault(code, argv));
        }
    }
    if (argc - optind != 1) return ToolUsageFault(_("plot needs one FILE"));
    const std::string path = argv[optind];
    if (out.empty()) out = path + ".png";
    return WritePlot(path, out, width, replace);
}
