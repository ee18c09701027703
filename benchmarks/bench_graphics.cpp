// Speed of the graphics surface's heaviest operations: full-screen fills and a table row of text.
#include <benchmark/benchmark.h>

#include "platform/graphics.h"
#include "platform/scripted/script.h"

namespace {

// Shared setup for the three benchmarks: each calls this before its timed loop, so the script
// reset and the opening of the graphics stay out of the measured time. The loops then redraw the
// same area in two alternating colours.
void OpenSurface() {
    ScriptReset();
    int driver = 0, mode = 0;
    InitGraph(&driver, &mode, "");
}

void BM_FloodFillFullScreen(benchmark::State& state) {
    OpenSurface();
    int pattern = int(state.range(0));
    int colour = LightGray;
    for (auto _ : state) {
        SetFillStyle(pattern, colour);
        // White is the border colour, and the loop fills only in LightGray and Cyan, so no earlier
        // pass leaves a border that would stop the next one short.
        FloodFill(320, 240, White);
        colour = colour == LightGray ? Cyan : LightGray;
    }
    benchmark::DoNotOptimize(FrameVersion());
    // Items are pixels, so the reported rate is pixels per second for either pattern.
    state.SetItemsProcessed(state.iterations() * ScreenWidth * ScreenHeight);
}
BENCHMARK(BM_FloodFillFullScreen)->Arg(SolidFill)->Arg(InterleaveFill);

void BM_BarFullScreen(benchmark::State& state) {
    OpenSurface();
    int pattern = int(state.range(0));
    int colour = LightGray;
    for (auto _ : state) {
        SetFillStyle(pattern, colour);
        // Bar includes both corners, hence the - 1.
        Bar(0, 0, ScreenWidth - 1, ScreenHeight - 1);
        colour = colour == LightGray ? Cyan : LightGray;
    }
    benchmark::DoNotOptimize(FrameVersion());
    state.SetItemsProcessed(state.iterations() * ScreenWidth * ScreenHeight);
}
BENCHMARK(BM_BarFullScreen)->Arg(SolidFill)->Arg(InterleaveFill);

// One row of the port table as it is drawn when the port changes.
void BM_TableRowStroked(benchmark::State& state) {
    OpenSurface();
    SetTextStyle(SmallFont, HorizDir, 4);
    int colour = Cyan;
    for (auto _ : state) {
        SetColor(colour);
        OutTextXY(423, 359, "  123.4");
        OutTextXY(475, 359, "378h");
        OutTextXY(513, 359, "10100101");
        OutTextXY(570, 359, "165");
        // Switching colour makes each pass change the text's pixels instead of repeating identical
        // ones.
        colour = colour == Cyan ? LightGray : Cyan;
    }
    benchmark::DoNotOptimize(FrameVersion());
}
BENCHMARK(BM_TableRowStroked);

}  // namespace

BENCHMARK_MAIN();
