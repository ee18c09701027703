// Long randomized runs of the whole program checked after every main-loop pass, and recordings
// cut short by SIGKILL at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scripted/script.h"
#include "portlog/portlog.h"
#include "portlog/sessionfile.h"
#include "shell/main.h"
#include "tests/robust_child.h"

namespace {

using namespace robust;

// A small deterministic generator, so a seed replays the same run everywhere.
struct Rng {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
};

// ---- The randomized run ----

// Keys that never end the program, whatever modifier is held with them.
const PcKey SafeKeys[] = {Key_A,     Key_B,     Key_C,     Key_E,   Key_H,         Key_K,
                          Key_Q,     Key_Z,     Key_1,     Key_7,   Key_0,         Key_Space,
                          Key_Enter, Key_Tab,   Key_F1,    Key_F5,  Key_F10,       Key_F12,
                          Key_Home,  Key_End,   Key_PgUp,  Key_Del, Key_Backspace, Key_Equals,
                          Key_Slash, Key_Comma, Key_Period};
const PcKey Arrows[] = {Key_Up, Key_Down, Key_Left, Key_Right};
const PcKey Modifiers[] = {Key_LShift, Key_RShift, Key_LCtrl, Key_LAlt, Key_RAlt};

// The CIKIS item ends the program; no mouse sample in the menu band lands on it.
bool OnExitItem(int x, int y) {
    return y >= 443 && y <= 466 && x >= 338 && x <= 391;
}

void AddRandomMouse(Rng& rng, uint32_t t) {
    int x = 0, y = 0;
    switch (rng.Below(6)) {
        case 0:  // the menu items other than CIKIS
            x = static_cast<int>(rng.Range(15, 337));
            y = static_cast<int>(rng.Range(440, 469));
            break;
        case 1:  // the "Tara" and "Dur" check boxes
            x = static_cast<int>(rng.Range(470, 592));
            y = static_cast<int>(rng.Range(392, 414));
            break;
        case 2:  // the port table
            x = static_cast<int>(rng.Range(405, 615));
            y = static_cast<int>(rng.Range(80, 430));
            break;
        default:  // anywhere, off the confined area too
            x = static_cast<int>(rng.Range(0, 639));
            y = static_cast<int>(rng.Range(0, 479));
            break;
    }
    if (OnExitItem(x, y)) x = 150;
    const uint16_t buttons_by_chance[] = {0, 0, 0, 0, 1, 1, 1, 2, 3, 4};
    ScriptAddMouse({t, x, y, buttons_by_chance[rng.Below(10)]});
}

// A key held for a while, perhaps with a modifier and auto-repeats; Num Lock drawn per stroke.
void AddRandomKey(Rng& rng, uint32_t t) {
    const bool num_lock = rng.Below(3) != 0;
    const uint32_t kind = rng.Below(10);
    PcKey key = Key_None;
    PcKey modifier = Key_None;
    if (kind < 5) {
        key = Arrows[rng.Below(4)];
    } else if (kind < 6) {
        key = Key_LShift;  // alone: its release is the 0xAA that stops the car
    } else {
        key = SafeKeys[rng.Below(sizeof SafeKeys / sizeof SafeKeys[0])];
        if (rng.Below(2)) modifier = Modifiers[rng.Below(5)];
    }
    if (modifier != Key_None) ScriptAddKey({t, modifier, KeyPress, num_lock, 0});
    const uint32_t press = t + (modifier != Key_None ? 10 : 0);
    ScriptAddKey({press, key, KeyPress, num_lock, 0});
    const uint32_t held = rng.Range(5, 900);
    if (held > 500 && key != Key_LShift)
        for (uint32_t r = press + 500; r < press + held; r += 33)
            ScriptAddKey({r, key, KeyRepeat, num_lock, 0});
    // Now and then a key is never released: the run must cope with that too.
    if (rng.Below(20) != 0) ScriptAddKey({press + held, key, KeyRelease, num_lock, 0});
    if (modifier != Key_None) ScriptAddKey({press + held + 5, modifier, KeyRelease, num_lock, 0});
}

constexpr uint32_t RandomRunMs = 600000;  // ten minutes

struct FileWatch {
    off_t size = -1;  // with the inode and the change time: the file as last read
    ino_t inode = 0;
    timespec changed = {};
    std::string last_row;  // the file's last data row, "" if none
};

// The invariants that must hold after every pass of the main loop.
void CheckPass(FileWatch* watch) {
    const uint8_t port = ScriptLatch();
    if (port != 0 && port != 1 && port != 2 && port != 4 && port != 8)
        Fail("port holds " + std::to_string(port));
    if (LogRow > 25) Fail("LogRow is " + std::to_string(LogRow));
    if (ScriptMouseRecord().counter != 0)
        Fail("cursor counter " + std::to_string(ScriptMouseRecord().counter) + " after a pass");
    for (int i = 0; i <= LogRow; ++i) {
        if (DecColumn[i].empty()) Fail("row " + std::to_string(i) + " shown empty");
        if (TimeColumn[i].size() != 7) Fail("time cell \"" + TimeColumn[i] + "\"");
        if (BinColumn[i] != BinaryText(std::stoi(DecColumn[i])))
            Fail("row " + std::to_string(i) + " shows " + BinColumn[i] + " for " + DecColumn[i]);
        if (i > 0 && DecColumn[i] == DecColumn[i - 1])
            Fail("rows " + std::to_string(i - 1) + " and " + std::to_string(i) + " repeat a value");
    }

    struct stat st = {};
    if (stat(SessionFileName, &st) == 0 &&
        (st.st_size != watch->size || st.st_ino != watch->inode ||
         st.st_ctim.tv_sec != watch->changed.tv_sec ||
         st.st_ctim.tv_nsec != watch->changed.tv_nsec)) {
        watch->size = st.st_size;
        watch->inode = st.st_ino;
        watch->changed = st.st_ctim;
        std::vector<std::string> rows;
        // A recording readies its file empty when it starts; the header comes with the first
        // row, and a recording that ends without one takes the empty file away.
        const std::string bytes = ReadBytes(SessionFileName);
        std::string wrong;
        if (!bytes.empty()) {
            wrong = SplitSessionFile(bytes, &rows);
        } else if (!Recording) {
            wrong = "empty while not recording";
        }
        if (!wrong.empty()) Fail("session file: " + wrong);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string bad = BadRow(rows[i]);
            if (!bad.empty()) Fail("session row \"" + rows[i] + "\": " + bad);
            if (i > 0 && rows[i].substr(40) == rows[i - 1].substr(40))
                Fail("session rows repeat a value: " + rows[i]);
        }
        watch->last_row = rows.empty() ? "" : rows.back();
    } else if (stat(SessionFileName, &st) != 0) {
        watch->size = -1;
        watch->last_row.clear();
    }
    // While recording, the file's last row is the table's current row as it was added.
    if (Recording && !watch->last_row.empty() && LogRow > 0) {
        const std::string shown = std::string(12, ' ') + TimeColumn[LogRow - 1] +
                                  " \xB3 378h \xB3 " + BinColumn[LogRow] + " \xB3 " +
                                  DecColumn[LogRow];
        if (watch->last_row != shown)
            Fail("file ends \"" + watch->last_row + "\" but the table shows \"" + shown + "\"");
    }
}

// Every write is a drive value, and a direction is only ever entered from 0 after the dead time.
void CheckPortTrace() {
    const std::vector<PortWrite>& trace = ScriptPortTrace();
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const uint8_t v = trace[i].value;
        if (v != 0 && v != 1 && v != 2 && v != 4 && v != 8)
            Fail("port written " + std::to_string(v));
        if (v == 0) continue;
        if (i == 0 || trace[i - 1].value != 0 || trace[i].at_us - trace[i - 1].at_us < 50000)
            Fail("value " + std::to_string(v) + " without the dead time at write " +
                 std::to_string(i));
    }
}

// The child of a randomized run: the program's own start-up, then the main loop's pass with
// the checks after it; the run ends when the virtual clock reaches its end.
void RandomRunChild(uint64_t seed) {
    ScriptReset();
    Rng rng{seed};
    ScriptSetConsoleInput(std::string("H\n") + SessionFileName + "\n");
    // Recording on early, so most of the run writes the file.
    ScriptAddMouse({300, 150, 455, 0});
    ScriptAddMouse({350, 150, 455, 1});
    ScriptAddMouse({400, 150, 455, 0});
    for (uint32_t t = 500; t < RandomRunMs;) {
        if (rng.Below(2)) {
            AddRandomKey(rng, t);
        } else {
            AddRandomMouse(rng, t);
        }
        t += rng.Range(1, 400);
    }
    ScriptSetEndMs(RandomRunMs);
    FileWatch watch;
    long passes = 0;
    try {
        StartUp();
        for (;;) {
            MainLoopPass();
            if (LastKey == 24 || LastKey == 27 || LastKey == 45)
                Fail("the script typed an exit key: " + std::to_string(LastKey));
            CheckPass(&watch);
            ++passes;
        }
    } catch (const ScriptRunEnded&) {
    }
    CheckPortTrace();
    Say("DONE after " + std::to_string(passes) + " passes, " +
        std::to_string(ScriptPortTrace().size()) + " port writes, recording " +
        (Recording ? "on" : "off"));
    std::exit(0);
}

class RandomRun : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RandomRun, EveryPassKeepsPortTableAndFileSound) {
    const uint64_t seed = GetParam();
    RunDir dir;
    ASSERT_FALSE(dir.path.empty());
    const ChildResult r = RunChild(RandomRunChild, seed, dir.path, nullptr, 0);
    const std::string replay = "seed " + std::to_string(seed) +
                               " (replay: --gtest_filter='*RandomRun*/seed" + std::to_string(seed) +
                               "')\n" + r.output;
    EXPECT_FALSE(r.timed_out) << replay;
    EXPECT_TRUE(r.exited) << replay;
    EXPECT_EQ(r.status, 0) << replay;
    EXPECT_NE(r.output.find("DONE"), std::string::npos) << replay;
    EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << replay;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << replay;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << replay;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRun, ::testing::Values<uint64_t>(1, 2024, 77777, 3141592653),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

// ---- Recordings cut short by SIGKILL ----

// Recording from 100 ms, then arrow taps with Num Lock on, each giving a row for its value and
// one for the 0 of its release. Returns the virtual time after the last tap.
uint32_t AddRecordedTaps(Rng& rng, int taps) {
    ScriptSetConsoleInput(std::string("H\n") + SessionFileName + "\n");
    ScriptAddMouse({100, 150, 455, 0});
    ScriptAddMouse({150, 150, 455, 1});
    ScriptAddMouse({250, 150, 455, 0});
    ScriptAddMouse({350, 30, 300, 0});
    uint32_t t = 600;
    for (int i = 0; i < taps; ++i) {
        const PcKey key = Arrows[rng.Below(4)];
        const uint32_t release = t + rng.Range(100, 700);
        ScriptAddKey({t, key, KeyPress, true, 0});
        ScriptAddKey({release, key, KeyRelease, true, 0});
        t = release + rng.Range(50, 500);
    }
    return t;
}

// Eleven taps make 23 rows, so the table never scrolls and holds every row of the recording.
// The run stops at a random moment; the table as it stands is reported, then SIGKILL.
void KilledAtVirtualMomentChild(uint64_t seed) {
    ScriptReset();
    Rng rng{seed};
    const uint32_t last = AddRecordedTaps(rng, 11);
    ScriptSetEndMs(rng.Range(400, last));
    try {
        char name[] = "yolkuman";
        char* argv[] = {name, nullptr};
        ProgramMain(1, argv);
    } catch (const ScriptRunEnded&) {
    }
    Say("RECORDING " + std::to_string(Recording ? 1 : 0));
    for (int i = 0; i <= LogRow; ++i)
        Say("ROW " + TimeColumn[i] + "|" + BinColumn[i] + "|" + DecColumn[i]);
    raise(SIGKILL);
}

// A long recording, killed from outside by the parent at a random moment of wall time.
void LongRecordingChild(uint64_t seed) {
    ScriptReset();
    Rng rng{seed};
    ScriptSetEndMs(AddRecordedTaps(rng, 400) + 500);
    try {
        char name[] = "yolkuman";
        char* argv[] = {name, nullptr};
        ProgramMain(1, argv);
    } catch (const ScriptRunEnded&) {
    }
    Say("DONE");
    std::exit(0);
}

const uint64_t KillSeeds[] = {5, 99, 4242, 65537, 123456789};

TEST(Sigkill, EveryRowShownAtTheKillIsInTheFile) {
    for (uint64_t seed : KillSeeds) {
        RunDir dir;
        ASSERT_FALSE(dir.path.empty());
        const ChildResult r = RunChild(KilledAtVirtualMomentChild, seed, dir.path, nullptr, 0);
        const std::string where = "seed " + std::to_string(seed) + "\n" + r.output;
        ASSERT_EQ(r.signal, SIGKILL) << where;
        ASSERT_NE(r.output.find("RECORDING 1"), std::string::npos) << where;
        // The table as it stood, row by row.
        std::vector<std::string> shown;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("ROW ", 0) == 0) shown.push_back(line.substr(4));
        ASSERT_FALSE(shown.empty()) << where;
        // Row 0 was current when recording began; every later row must be in the file, whole.
        std::vector<std::string> expected;
        for (std::size_t i = 1; i < shown.size(); ++i) {
            const std::string prev_time = shown[i - 1].substr(0, shown[i - 1].find('|'));
            const std::string bin = shown[i].substr(shown[i].find('|') + 1, 8);
            const std::string dec = shown[i].substr(shown[i].rfind('|') + 1);
            expected.push_back(std::string(12, ' ') + prev_time + " \xB3 378h \xB3 " + bin +
                               " \xB3 " + dec);
        }
        const std::string path = dir.path + "/" + SessionFileName;
        if (expected.empty()) {
            // Killed before the first row after the start: nothing may have been made up (the
            // file readied at the start stays empty).
            EXPECT_EQ(ReadBytes(path), "") << where;
            continue;
        }
        std::vector<std::string> rows;
        EXPECT_EQ(SplitSessionFile(ReadBytes(path), &rows), "") << where;
        EXPECT_EQ(rows, expected) << where;
    }
}

TEST(Sigkill, FileCutAtARandomMomentHoldsWholeRowsOnly) {
    for (uint64_t seed : KillSeeds) {
        // The same run to its end gives the file every cut must be a prefix of.
        RunDir full_dir;
        ASSERT_FALSE(full_dir.path.empty());
        const auto started = std::chrono::steady_clock::now();
        const ChildResult full = RunChild(LongRecordingChild, seed, full_dir.path, nullptr, 0);
        const auto took_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        ASSERT_EQ(full.status, 0) << "seed " << seed << "\n" << full.output;
        const std::string whole = ReadBytes(full_dir.path + "/" + SessionFileName);
        std::vector<std::string> rows;
        ASSERT_EQ(SplitSessionFile(whole, &rows), "") << "seed " << seed;
        ASSERT_GT(rows.size(), 700u) << "seed " << seed;

        RunDir dir;
        ASSERT_FALSE(dir.path.empty());
        Rng rng{seed};
        const uint32_t delay_us = rng.Below(static_cast<uint32_t>(took_us * 3 / 4) + 1);
        const ChildResult cut =
            RunChild(LongRecordingChild, seed, dir.path, SessionFileName, delay_us);
        const std::string where = "seed " + std::to_string(seed) + ", kill " +
                                  std::to_string(delay_us) + " us after the file appeared\n" +
                                  cut.output;
        EXPECT_TRUE(cut.signal == SIGKILL || cut.status == 0) << where;
        const std::string kept = ReadBytes(dir.path + "/" + SessionFileName);
        // Whole lines only (none at all if the kill came between creating and writing it).
        EXPECT_TRUE(kept.empty() || kept.ends_with("\r\n")) << where;
        EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << where;
    }
}

}  // namespace
