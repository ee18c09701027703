// Drawing the whole start-up screen into the framebuffer, with the scripted backend.
#include <benchmark/benchmark.h>

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "portlog/portlog.h"
#include "shell/dialogue.h"
#include "ui/menu.h"
#include "ui/mouse.h"
#include "ui/panels.h"

namespace {

// The drawing steps of the start-up sequence, in its order.
void DrawStartupScreen() {
    SetFillStyle(SolidFill, DarkGray);
    Bar(10, 10, 629, 469);
    DrawMenuBar(1, "12345");
    DrawHeaderPanel();
    UpdatePortLog(-1);
    DrawCarPanel();
    DrawCar(255);
}

void BM_DrawStartupScreen(benchmark::State& state) {
    ScriptReset();
    SessionName = "9#5#7#21.#12";
    InitGraphics();
    for (auto _ : state) {
        DrawStartupScreen();
        benchmark::DoNotOptimize(FrameBuffer());
        benchmark::ClobberMemory();
    }
    CloseGraph();
}
BENCHMARK(BM_DrawStartupScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
