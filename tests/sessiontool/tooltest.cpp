// The session tool tests' captured output and the recorded drive.
#include "tests/sessiontool/tooltest.h"

#include <cstdio>

#include "tests/harness/scenario.h"

// Flushes first, so that bytes still buffered by the writer are counted, then reads from the
// start. Zero bytes are kept, since each block is appended by its length. The file stays open for
// the caller to close.
std::string FileContents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) bytes.append(buf, n);
    return bytes;
}

namespace {

// One click takes 250 ms of script time: at 100 it moves there, presses at 150, releases at 250
// and leaves for (30, 300) at 350. Events added after it should start later than that.
void Click(Scenario* s, uint32_t at_ms, int x, int y) {
    s->mouse.push_back({at_ms, x, y, 0});
    s->mouse.push_back({at_ms + 50, x, y, 1});
    s->mouse.push_back({at_ms + 150, x, y, 0});
    s->mouse.push_back({at_ms + 250, 30, 300, 0});
}

void Key(Scenario* s, uint32_t at_ms, PcKey key, KeyAction action) {
    s->keys.push_back({at_ms, key, action, true, 0});
}

}  // namespace

// H declines the calibration, so the drive is recorded with the delay factor at 1.
std::string RecordedDrive() {
    Scenario s;
    s.console_input = "H\nTRIP1\n";
    Click(&s, 100, 150, 455);  // KAYDET/DURDUR
    Key(&s, 1000, Key_Up, KeyPress);
    Key(&s, 1700, Key_Left, KeyPress);
    Key(&s, 2500, Key_Left, KeyRelease);
    Key(&s, 2550, Key_Up, KeyRelease);
    Key(&s, 3000, Key_Down, KeyPress);
    Key(&s, 3300, Key_Down, KeyRelease);
    s.end_ms = 3800;
    const ScenarioResult r = RunScenario(s);
    EXPECT_TRUE(r.stopped_at_end) << r.output;
    return r.ReadFile("TRIP1");
}
