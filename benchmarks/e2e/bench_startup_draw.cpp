// Drawing the whole start-up screen into the framebuffer, with the scripted backend.
#include <benchmark/benchmark.h>

#include "platform/graphics.h"
#include "platform/scripted/script.h"
#include "shell/dialogue.h"
#include "shell/main.h"
#include "ui/kit/mouse.h"

namespace {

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
