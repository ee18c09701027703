// Arrow keys to port values: dead time, repeats, release through 0xAA, other keys, DriveStep.
#include <gtest/gtest.h>

#include <vector>

#include "common/clock.h"
#include "drive/drive.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/scripted/script.h"
#include "portlog/portlog.h"
#include "shell/main.h"
#include "tests/harness/scenario.h"
#include "tests/harness/scratch.h"

namespace {

using Drive = TimeFactorTest;

void Fresh(double factor = 1.0) {
    ScriptReset();
    TimeFactor = factor;
    LastArrow = 0;
    LastKey = 0;
}

// Polls the keyboard as the program's loops do, until the virtual clock reaches end_ms.
void DriveUntil(uint32_t end_ms) {
    while (ScriptNowUs() < end_ms * 1000ull) HandleDriveKeys();
}

std::vector<uint8_t> Values() {
    std::vector<uint8_t> values;
    for (const PortWrite& w : ScriptPortTrace()) values.push_back(w.value);
    return values;
}

// The values with runs of equal writes counted once.
std::vector<uint8_t> Changes() {
    std::vector<uint8_t> changes;
    for (uint8_t v : Values()) {
        if (changes.empty() || changes.back() != v) changes.push_back(v);
    }
    return changes;
}

void Key(uint32_t at_ms, PcKey key, KeyAction action, bool num_lock = true) {
    ScriptAddKey({at_ms, key, action, num_lock, 0});
}

TEST_F(Drive, EachArrowDrivesItsBitAfterTheDeadTime) {
    struct Case {
        PcKey key;
        uint8_t scan, value;
    };
    const Case cases[] = {
        {Key_Up, 72, 1}, {Key_Down, 80, 2}, {Key_Left, 75, 4}, {Key_Right, 77, 8}};
    for (double factor : {1.0, 0.5}) {
        for (const Case& c : cases) {
            Fresh(factor);
            Key(10, c.key, KeyPress, false);
            DriveUntil(200);
            ASSERT_EQ(Values(), (std::vector<uint8_t>{0, c.value})) << c.key;
            const std::vector<PortWrite>& trace = ScriptPortTrace();
            EXPECT_EQ(trace[1].at_us - trace[0].at_us, static_cast<uint64_t>(50000 * factor));
            EXPECT_EQ(LastArrow, c.scan);
            EXPECT_EQ(LastKey, c.scan);
        }
    }
}

TEST_F(Drive, AutoRepeatOfTheHeldArrowWritesNothing) {
    for (bool num_lock : {true, false}) {
        Fresh();
        Key(10, Key_Up, KeyPress, num_lock);
        for (uint32_t t = 500; t < 800; t += 33) Key(t, Key_Up, KeyRepeat, num_lock);
        DriveUntil(900);
        EXPECT_EQ(Values(), (std::vector<uint8_t>{0, 1})) << num_lock;
        EXPECT_FALSE(KeyWaiting());  // the repeats were read and consumed
    }
}

TEST_F(Drive, AnotherArrowGoesThroughZeroAndTheDeadTime) {
    for (double factor : {1.0, 0.5}) {
        Fresh(factor);
        Key(10, Key_Up, KeyPress);
        Key(300, Key_Left, KeyPress);
        DriveUntil(600);
        ASSERT_EQ(Values(), (std::vector<uint8_t>{0, 1, 0, 4}));
        const std::vector<PortWrite>& trace = ScriptPortTrace();
        EXPECT_EQ(trace[3].at_us - trace[2].at_us, static_cast<uint64_t>(50000 * factor));
        EXPECT_GE(trace[2].at_us, 300000u);
        EXPECT_EQ(LastArrow, 75);
    }
}

TEST_F(Drive, ReleaseStopsOnlyWhenTheKeyboardSendsTheReleaseByte) {
    struct Case {
        const char* name;
        bool num_lock;
        bool follow_num_lock;  // the arrows sent as the desktop's Num Lock state says
        std::vector<uint8_t> changes;
        uint8_t latch_after_release;
    };
    const Case cases[] = {
        // The release ends in 0xAA whatever Num Lock says: the car stops, the same arrow drives
        // again.
        {"num lock on", true, false, {0, 1, 0, 1}, 0},
        {"num lock off", false, false, {0, 1, 0, 1}, 0},
        // Following Num Lock, on: the same.
        {"following num lock, on", true, true, {0, 1, 0, 1}, 0},
        // Following it, off: no 0xAA, the port keeps 1 and pressing Up again changes nothing.
        {"following num lock, off", false, true, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        Fresh();
        KeyboardArrowsFollowNumLock(c.follow_num_lock);
        Key(10, Key_Up, KeyPress, c.num_lock);
        Key(200, Key_Up, KeyRelease, c.num_lock);
        Key(400, Key_Up, KeyPress, c.num_lock);
        DriveUntil(300);
        EXPECT_EQ(ScriptLatch(), c.latch_after_release) << c.name;
        EXPECT_EQ(LastArrow, c.latch_after_release ? 72 : 0) << c.name;
        if (c.latch_after_release == 0) {
            // Stopped at the first look after the release.
            const std::vector<PortWrite>& trace = ScriptPortTrace();
            ASSERT_GE(trace.size(), 3u) << c.name;
            EXPECT_EQ(trace[2].value, 0) << c.name;
            EXPECT_GE(trace[2].at_us, 200000u) << c.name;
            EXPECT_LE(trace[2].at_us, 200000u + 2 * PollStepUs) << c.name;
        }
        DriveUntil(600);
        EXPECT_EQ(Changes(), c.changes) << c.name;
        EXPECT_EQ(ScriptLatch(), 1) << c.name;
    }
}

// An auto-repeat of the held arrow and the arrow's release in one batch of events: the repeat is
// read before the release byte stands, so no stale keystroke drives that arrow again when the
// next arrow comes, and the next arrow comes after one dead time.
TEST_F(Drive, ARepeatAndItsReleaseTogetherLeaveNoStaleKeystroke) {
    for (PcKey next : {Key_Left, Key_Up}) {
        Fresh();
        Key(10, Key_Up, KeyPress);
        Key(300, Key_Up, KeyRepeat);
        Key(300, Key_Up, KeyRelease);
        Key(500, next, KeyPress);
        DriveUntil(800);
        const uint8_t value = next == Key_Left ? 4 : 1;
        EXPECT_EQ(Changes(), (std::vector<uint8_t>{0, 1, 0, value})) << next;
        EXPECT_FALSE(KeyWaiting()) << next;
        // The last 0 before the new value is its dead time, begun by the press itself.
        const std::vector<PortWrite>& trace = ScriptPortTrace();
        std::size_t first = 0;
        while (first < trace.size() && !(trace[first].at_us >= 500000 && trace[first].value != 0))
            ++first;
        ASSERT_LT(first, trace.size()) << next;
        EXPECT_EQ(trace[first].at_us - trace[first - 1].at_us, 50000u) << next;
        EXPECT_LT(trace[first - 1].at_us, 502000u) << next;
    }
}

// The same in the whole program while recording: the table and the file get no row of the
// stale direction.
TEST_F(Drive, ARepeatAndItsReleaseTogetherAddNoSpuriousRow) {
    Scenario s;
    s.console_input = "H\nkayit\n";
    s.mouse = {{100, 150, 455, 0}, {150, 150, 455, 1}, {250, 150, 455, 0}, {350, 30, 300, 0}};
    s.keys = {{600, Key_Up, KeyPress, true, 0},
              {900, Key_Up, KeyRepeat, true, 0},
              {900, Key_Up, KeyRelease, true, 0},
              {1100, Key_Left, KeyPress, true, 0}};
    s.end_ms = 1500;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    std::vector<uint8_t> changes;
    for (uint8_t v : r.PortValues()) {
        if (changes.empty() || changes.back() != v) changes.push_back(v);
    }
    EXPECT_EQ(changes, (std::vector<uint8_t>{0, 1, 0, 4}));
    const std::string file = r.ReadFile("kayit");
    ASSERT_FALSE(file.empty()) << r.output;
    std::size_t ones = 0;
    for (std::size_t at = file.find("00000001"); at != std::string::npos;
         at = file.find("00000001", at + 1))
        ++ones;
    EXPECT_EQ(ones, 1u) << file;
    EXPECT_NE(file.find("00000100"), std::string::npos) << file;
}

TEST_F(Drive, LeftShiftPressedAndReleasedStopsTheCar) {
    Fresh();
    KeyboardArrowsFollowNumLock(true);
    Key(10, Key_Right, KeyPress, false);
    Key(100, Key_Right, KeyRelease, false);
    DriveUntil(200);
    EXPECT_EQ(ScriptLatch(), 8);
    Key(300, Key_LShift, KeyPress, false);
    DriveUntil(350);
    EXPECT_EQ(ScriptLatch(), 8);  // the press alone is not a release
    Key(400, Key_LShift, KeyRelease, false);
    DriveUntil(500);
    EXPECT_EQ(Changes(), (std::vector<uint8_t>{0, 8, 0}));
    EXPECT_EQ(LastArrow, 0);
}

// The car drives only while its arrow is held, whatever else the fingers do: the release stops it
// with a Shift held (no release byte comes then), a tap shorter than the dead time drives
// nothing, nor does one followed by another key inside the dead time; with the arrows following
// the desktop's Num Lock, a release with it off leaves the car driving, and the user is told.
TEST_F(Drive, TheCarDrivesOnlyWhileItsArrowIsHeld) {
    constexpr KeyAction P = KeyPress, R = KeyRelease;
    struct Case {
        const char* name;
        bool follow_num_lock;
        std::vector<ScriptKey> keys;
        std::vector<uint8_t> changes;
        uint32_t stopped_by_ms;  // from here on 0 stands (0: checked by changes alone)
        int told;                // times the user was told a release left the car driving
    };
    const Case cases[] = {
        {"right Shift held",
         false,
         {{10, Key_RShift, P}, {20, Key_Up, P}, {200, Key_Up, R}, {400, Key_RShift, R}},
         {0, 1, 0},
         201,
         0},
        {"left Shift held",
         false,
         {{10, Key_LShift, P}, {20, Key_Up, P}, {200, Key_Up, R}, {400, Key_LShift, R}},
         {0, 1, 0},
         201,
         0},
        {"tap, then Num Lock inside the dead time",
         false,
         {{10, Key_Up, P}, {15, Key_Up, R}, {35, Key_NumLock, P}, {40, Key_NumLock, R}},
         {0},
         0,
         0},
        {"tap, then a letter inside the dead time",
         false,
         {{10, Key_Up, P}, {15, Key_Up, R}, {35, Key_A, P}, {40, Key_A, R}},
         {0},
         0,
         0},
        {"tap, then Caps Lock inside the dead time",
         false,
         {{10, Key_Up, P}, {15, Key_Up, R}, {35, Key_CapsLock, P}, {40, Key_CapsLock, R}},
         {0},
         0,
         0},
        {"tap, then right Shift inside the dead time",
         false,
         {{10, Key_Up, P}, {15, Key_Up, R}, {35, Key_RShift, P}, {40, Key_RShift, R}},
         {0},
         0,
         0},
        {"tap shorter than the dead time", false, {{10, Key_Up, P}, {50, Key_Up, R}}, {0}, 0, 0},
        {"tap during another direction's dead time",
         false,
         {{10, Key_Up, P}, {200, Key_Left, P}, {210, Key_Left, R}, {220, Key_Up, R}},
         {0, 1, 0},
         221,
         0},
        {"keypad arrow with Num Lock off",
         false,
         {{10, Key_KP8, P, false}, {200, Key_KP8, R, false}},
         {0, 1, 0},
         201,
         0},
        {"following Num Lock: turned off while Up is held",
         true,
         {{10, Key_Up, P, true},
          {100, Key_NumLock, P, false},
          {110, Key_NumLock, R, false},
          {200, Key_Up, R, false},
          {400, Key_LShift, P, false},
          {410, Key_LShift, R, false}},
         {0, 1, 0},
         411,
         1},
        {"following Num Lock, off: told at every release that leaves it driving",
         true,
         {{10, Key_Up, P, false},
          {100, Key_Up, R, false},
          {200, Key_Down, P, false},
          {300, Key_Down, R, false},
          {400, Key_LShift, P, false},
          {410, Key_LShift, R, false}},
         {0, 1, 0, 2, 0},
         411,
         2},
        {"following Num Lock, off: left Shift on the keypad arrow held then is no release",
         true,
         {{10, Key_Up, P, false},
          {100, Key_Up, R, false},
          {200, Key_KP8, P, false},
          {300, Key_LShift, P, false},
          {400, Key_LShift, R, false},
          {500, Key_KP8, R, false}},
         {0, 1, 0},
         501,
         1},
        {"following Num Lock, on, Shift held: the release stops it",
         true,
         {{10, Key_RShift, P}, {20, Key_Up, P}, {200, Key_Up, R}, {300, Key_RShift, R}},
         {0, 1, 0},
         201,
         0},
    };
    for (const Case& c : cases) {
        Fresh();
        KeyboardArrowsFollowNumLock(c.follow_num_lock);
        for (const ScriptKey& k : c.keys) ScriptAddKey(k);
        DriveUntil(c.keys.back().at_ms + 200);
        EXPECT_EQ(Changes(), c.changes) << c.name;
        EXPECT_EQ(ScriptLatch(), 0) << c.name;
        if (c.stopped_by_ms != 0) {
            uint8_t at_stop = 0xFF;  // what the port holds as the stop is due
            for (const PortWrite& w : ScriptPortTrace()) {
                if (w.at_us < c.stopped_by_ms * 1000ull) at_stop = w.value;
                if (w.at_us >= c.stopped_by_ms * 1000ull) {
                    EXPECT_EQ(w.value, 0) << c.name;
                }
            }
            EXPECT_EQ(at_stop, 0) << c.name;
        }
        EXPECT_EQ(ScriptLeftDrivingTold(), c.told) << c.name;
    }
    KeyboardArrowsFollowNumLock(false);
}

// Stopped with Up held and resumed: the port is 0 from the resume, and the keys as they are
// then decide. Let go while stopped, Up drives no more, though its keystrokes were still waiting;
// still held, its next repeat drives again, after a dead time.
TEST_F(Drive, AStopAndResumeStartsFromZeroAndTheKeysAsTheyAre) {
    for (bool still_held : {false, true}) {
        Fresh();
        Key(10, Key_Up, KeyPress);
        const uint32_t repeats_end = still_held ? 600 : 450;
        for (uint32_t t = 300; t < repeats_end; t += 33) Key(t, Key_Up, KeyRepeat);
        if (!still_held) Key(450, Key_Up, KeyRelease);
        DriveUntil(250);
        ASSERT_EQ(ScriptLatch(), 1);
        ScriptAdvanceUs(250000);  // stopped: the keys' events wait
        const uint64_t resumed_us = ScriptNowUs();
        ScriptStopAndResume();
        DriveUntil(800);
        uint64_t driven_us = 0;
        for (const PortWrite& w : ScriptPortTrace()) {
            if (w.at_us >= resumed_us && w.value != 0 && driven_us == 0) driven_us = w.at_us;
        }
        if (still_held) {
            EXPECT_GE(driven_us, resumed_us + 50000) << "driven again within the dead time";
            EXPECT_EQ(ScriptLatch(), 1);
        } else {
            EXPECT_EQ(driven_us, 0u) << "driven after the resume with Up let go";
            EXPECT_EQ(ScriptLatch(), 0);
        }
    }
}

TEST_F(Drive, WhileTheReleaseByteStandsAWaitingKeyStaysUnread) {
    Fresh();
    KeyboardEvent(Key_LShift, KeyPress, false, 0);
    KeyboardEvent(Key_LShift, KeyRelease, false, 0);
    KeyboardText('a');
    ASSERT_EQ(PortIn(KbdDataPort), 0xAA);
    LastKey = 99;
    for (int pass = 1; pass <= 5; ++pass) {
        HandleDriveKeys();
        EXPECT_EQ(ScriptPortTrace().size(), static_cast<std::size_t>(pass));
        EXPECT_EQ(ScriptLatch(), 0);
        EXPECT_TRUE(KeyWaiting());
        EXPECT_EQ(LastKey, 99);
    }
    // The keyboard sends another byte: the waiting key is read at last, then the arrow.
    Key(static_cast<uint32_t>(ScriptNowUs() / 1000), Key_Down, KeyPress, false);
    HandleDriveKeys();
    EXPECT_EQ(LastKey, 'a');
    HandleDriveKeys();
    EXPECT_EQ(LastKey, 80);
    EXPECT_EQ(ScriptLatch(), 2);
}

TEST_F(Drive, OtherKeysOnlyChangeLastKey) {
    struct Case {
        std::vector<PcKey> held;  // pressed first, kept down
        PcKey key;
        uint8_t last_key;
    };
    const Case cases[] = {
        {{}, Key_A, 'a'},           {{}, Key_Space, ' '},    {{}, Key_Enter, 13},
        {{}, Key_F1, 59},           {{}, Key_F10, 68},       {{}, Key_Home, 71},
        {{}, Key_PgDn, 81},         {{Key_LAlt}, Key_A, 30}, {{Key_LCtrl}, Key_A, 1},
        {{Key_LShift}, Key_Z, 'Z'},
    };
    for (const Case& c : cases) {
        for (bool driving : {false, true}) {
            Fresh();
            uint32_t t = 10;
            if (driving) Key(t, Key_Left, KeyPress, false), t += 100;  // held
            for (PcKey held : c.held) Key(t += 10, held, KeyPress, false);
            Key(t += 10, c.key, KeyPress, false);
            DriveUntil(t - 10);
            const std::size_t writes = ScriptPortTrace().size();
            DriveUntil(t + 100);
            EXPECT_EQ(ScriptPortTrace().size(), writes) << c.key;
            EXPECT_EQ(ScriptLatch(), driving ? 4 : 0) << c.key;
            EXPECT_EQ(LastKey, c.last_key) << c.key;
        }
    }
}

TEST_F(Drive, DriveStepShowsWhatThePortHolds) {
    Fresh();
    Scanning = true;
    for (uint8_t held : {0x5A, 0xFF, 0x00}) {
        PortOut(LptDataPort, held);  // written from outside the drive keys
        DriveStep();
        EXPECT_EQ(LastPortValue, held);
        EXPECT_EQ(DecColumn[LogRow], std::to_string(held));
    }
}

}  // namespace
