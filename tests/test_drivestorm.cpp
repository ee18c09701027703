// Random storms of keys against the drive: after every pass the port is held to the script's own
// truth of which keys are down. A value other than 0 only while its arrow is held with the window
// having the keys; between two directions the dead time of 0; 0 within a pass of the release; and
// an arrow held alone drives once the dead times before it are over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/globals.h"
#include "drive/drive.h"
#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/scripted/script.h"

namespace {

// One scripted event; key Key_None with lost: the window loses the keys.
struct Ev {
    uint32_t at_ms;
    PcKey key;
    KeyAction action;
    bool lost = false;
    bool num_lock = true;  // filled in from the Num Lock taps before the event
};

constexpr PcKey Arrows[] = {Key_Up, Key_Down, Key_Left, Key_Right};
constexpr PcKey Others[] = {Key_LShift,   Key_RShift,  Key_LCtrl, Key_LAlt,
                            Key_CapsLock, Key_NumLock, Key_A,     Key_Q};

// An arrow's drive value (Up 1, Down 2, Left 4, Right 8); 0 for any other key.
uint8_t ArrowValueOf(PcKey key) {
    for (int i = 0; i < 4; ++i)
        if (Arrows[i] == key) return static_cast<uint8_t>(1 << i);
    return 0;
}

PcKey ArrowOf(uint8_t value) {
    switch (value) {
        case 1:
            return Key_Up;
        case 2:
            return Key_Down;
        case 4:
            return Key_Left;
        case 8:
            return Key_Right;
        default:
            return Key_None;
    }
}

// Num Lock, on at the start, toggles at each press of its key; every event carries the state
// its moment has, as the desktop reports it.
void SetNumLock(std::vector<Ev>* events) {
    std::stable_sort(events->begin(), events->end(),
                     [](const Ev& a, const Ev& b) { return a.at_ms < b.at_ms; });
    bool on = true;
    for (Ev& e : *events) {
        if (e.key == Key_NumLock && e.action == KeyPress) on = !on;
        e.num_lock = on;
    }
}

// A storm: arrows tapped (often shorter than the dead time) or held with auto-repeat, overlapping
// each other and the modifiers, locks and letters, and now and then the keys taken away; then an
// arrow held alone.
std::vector<Ev> Storm(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Ev> events;
    uint32_t free_at[Key_Count] = {};  // a key is pressed again only once it is up
    const int count = pick(4, 14);
    uint32_t t = static_cast<uint32_t>(pick(0, 30));
    for (int i = 0; i < count; ++i) {
        t += static_cast<uint32_t>(pick(0, 80));
        const int kind = pick(0, 9);
        if (kind == 9) {
            events.push_back({t, Key_None, KeyRelease, true});
            continue;
        }
        const PcKey key = kind < 6 ? Arrows[pick(0, 3)] : Others[pick(0, 7)];
        if (free_at[key] > t) continue;
        const int length = pick(0, 2) == 0 ? pick(1, 45) : pick(46, 400);
        events.push_back({t, key, KeyPress});
        if (key >= Key_Up && key <= Key_Right) {
            for (int r = 250; r < length; r += 33)
                events.push_back({t + static_cast<uint32_t>(r), key, KeyRepeat});
        }
        if (pick(0, 12) != 0)
            events.push_back({t + static_cast<uint32_t>(length), key, KeyRelease});
        free_at[key] = t + static_cast<uint32_t>(length) + 1;
    }
    // Whatever came before, an arrow pressed afterwards and held drives: a tail of one, not held
    // already.
    std::stable_sort(events.begin(), events.end(),
                     [](const Ev& a, const Ev& b) { return a.at_ms < b.at_ms; });
    const uint32_t tail_ms = (events.empty() ? t : events.back().at_ms) + 250;
    const PcKey tail = Arrows[pick(0, 3)];
    if (free_at[tail] <= tail_ms) {
        events.push_back({tail_ms, tail, KeyPress});
        events.push_back({tail_ms + 250, tail, KeyRelease});
    }
    SetNumLock(&events);
    // A keyboard repeats only the key pressed last, while the window has the keys.
    PcKey last = Key_None;
    std::vector<Ev> typed;
    for (const Ev& e : events) {
        if (e.lost) last = Key_None;
        if (e.action == KeyPress) last = e.key;
        if (e.action != KeyRepeat || e.key == last) typed.push_back(e);
    }
    return typed;
}

// The script's truth at time t (events at or before t have come).
struct Truth {
    const std::vector<Ev>& events;
    bool desktop_num_lock;

    bool HasKeys(uint64_t t_us) const {
        bool has = true;
        for (const Ev& e : events) {
            if (e.at_ms * 1000ull > t_us) break;
            has = !e.lost;
        }
        return has;
    }
    bool Held(PcKey key, uint64_t t_us) const {
        bool down = false;
        for (const Ev& e : events) {
            if (e.at_ms * 1000ull > t_us) break;
            if (e.lost) down = false;
            if (e.key == key) down = e.action != KeyRelease;
        }
        return down;
    }
    // With --desktop-num-lock, an arrow let go with Num Lock off sends no release byte: the car
    // may drive on, until left Shift is let go or the keys are lost.
    bool LeftDriving(PcKey key, uint64_t t_us) const {
        if (!desktop_num_lock) return false;
        bool left = false;
        for (const Ev& e : events) {
            if (e.at_ms * 1000ull > t_us) break;
            if (e.lost || (e.key == Key_LShift && e.action == KeyRelease)) left = false;
            if (e.key == key && e.action == KeyRelease) left = !e.num_lock;
            if (e.key == key && e.action != KeyRelease) left = false;
        }
        return left;
    }
    bool MayDrive(uint8_t value, uint64_t t_us) const {
        const PcKey key = ArrowOf(value);
        if (key == Key_None) return false;
        return (Held(key, t_us) && HasKeys(t_us)) || LeftDriving(key, t_us);
    }
    // The arrow that must be driving at t: pressed last, with no event since but its repeats,
    // neither Ctrl nor Alt held at the press (they make other codes of it), held long enough for
    // the dead time of every keystroke that may have waited before it. Key_None when none must.
    PcKey MustDrive(uint64_t t_us) const {
        std::size_t last = events.size();
        for (std::size_t i = 0; i < events.size() && events[i].at_ms * 1000ull <= t_us; ++i) {
            const Ev& e = events[i];
            if (last < events.size() && !(e.key == events[last].key && e.action == KeyRepeat))
                last = events.size();
            if (!e.lost && ArrowValueOf(e.key) != 0 && e.action == KeyPress) last = i;
        }
        if (last == events.size()) return Key_None;
        const uint64_t press_us = events[last].at_ms * 1000ull;
        if (Held(Key_LCtrl, press_us) || Held(Key_LAlt, press_us)) return Key_None;
        uint64_t settle_us = 60000;
        for (const Ev& e : events) {
            if (e.at_ms * 1000ull + 500000 < press_us || e.at_ms * 1000ull >= press_us) continue;
            if (!e.lost && e.action != KeyRelease) settle_us += 60000;
        }
        return t_us >= press_us + settle_us ? events[last].key : Key_None;
    }
};

const char* KeyName(PcKey key) {
    switch (key) {
        case Key_Up:
            return "Up";
        case Key_Down:
            return "Down";
        case Key_Left:
            return "Left";
        case Key_Right:
            return "Right";
        case Key_LShift:
            return "left Shift";
        case Key_RShift:
            return "right Shift";
        case Key_LCtrl:
            return "Ctrl";
        case Key_LAlt:
            return "Alt";
        case Key_CapsLock:
            return "Caps Lock";
        case Key_NumLock:
            return "Num Lock";
        case Key_A:
            return "A";
        case Key_Q:
            return "Q";
        default:
            return "?";
    }
}

std::string Describe(const std::vector<Ev>& events) {
    std::ostringstream out;
    for (const Ev& e : events) {
        out << "  " << e.at_ms << " ms ";
        if (e.lost) {
            out << "keys lost\n";
            continue;
        }
        out << KeyName(e.key) << (e.action == KeyPress ? " press" : "")
            << (e.action == KeyRelease ? " release" : "")
            << (e.action == KeyRepeat ? " repeat" : "") << (e.num_lock ? "" : " (Num Lock off)")
            << "\n";
    }
    return out.str();
}

// What the storms made the drive do, so a storm that drives nothing is noticed.
struct Seen {
    long drives = 0;  // values other than 0 written
    long turns = 0;   // of them, a direction after another one
    long passes = 0;
    long told = 0;  // releases said to leave the car driving
    long held = 0;  // storms in which an arrow held alone had to be driving
};

// Runs the events through the drive as the program's loops do; "" when the port kept to the
// truth after every pass, else what went wrong first.
std::string Run(const std::vector<Ev>& events, bool desktop_num_lock, Seen* seen_by = nullptr) {
    Seen unused;
    Seen& counts = seen_by != nullptr ? *seen_by : unused;
    ScriptReset();
    TimeFactor = 1.0;
    LastArrow = 0;
    LastKey = 0;
    KeyboardArrowsFollowNumLock(desktop_num_lock);
    uint32_t end_ms = 100;
    for (const Ev& e : events) {
        ScriptKey k{e.at_ms, e.key, e.action, e.num_lock, 0};
        k.keys_lost = e.lost;
        ScriptAddKey(k);
        end_ms = std::max(end_ms, e.at_ms + 100);
    }
    const Truth truth{events, desktop_num_lock};
    const uint64_t dead_us = 50000;
    std::size_t seen = 0;
    uint8_t direction = 0;    // the last value other than 0 written
    uint64_t zero_since = 0;  // when the port last went from a direction to 0
    uint8_t on_port = 0;
    bool held_alone = false;
    char fault[160] = "";
    while (ScriptNowUs() < end_ms * 1000ull) {
        const uint64_t pass_start = ScriptNowUs();
        ++counts.passes;
        const std::size_t writes_before = ScriptPortTrace().size();
        HandleDriveKeys();
        const std::vector<PortWrite>& trace = ScriptPortTrace();
        const bool written = trace.size() != writes_before;
        for (; seen < trace.size(); ++seen) {
            const PortWrite& w = trace[seen];
            if (w.value != 0 && !truth.MayDrive(w.value, w.at_us)) {
                std::snprintf(fault, sizeof fault, "%u written at %.1f ms with its arrow up",
                              w.value, w.at_us / 1000.0);
                return fault;
            }
            if (w.value != 0 && direction != 0 && w.value != direction &&
                (on_port != 0 || w.at_us - zero_since < dead_us)) {
                std::snprintf(fault, sizeof fault, "%u after %u with %.1f ms of 0 at %.1f ms",
                              w.value, direction,
                              on_port != 0 ? 0.0 : (w.at_us - zero_since) / 1000.0,
                              w.at_us / 1000.0);
                return fault;
            }
            if (w.value != 0 && w.value != on_port) ++counts.drives;
            if (w.value != 0 && direction != 0 && w.value != direction) ++counts.turns;
            if (w.value == 0 && on_port != 0) zero_since = w.at_us;
            if (w.value != 0) direction = w.value;
            on_port = w.value;
        }
        // And the arrow held alone drives, once its dead time is over.
        const PcKey must = truth.MustDrive(ScriptNowUs());
        held_alone = held_alone || must != Key_None;
        if (must != Key_None && ScriptLatch() != ArrowValueOf(must)) {
            std::snprintf(fault, sizeof fault, "%s held, yet %u on the port at %.1f ms",
                          KeyName(must), ScriptLatch(), ScriptNowUs() / 1000.0);
            return fault;
        }
        // A value is written as its arrow is held; a release during this pass may be seen in the
        // next one, not later.
        if (!written && ScriptLatch() != 0 && !truth.MayDrive(ScriptLatch(), pass_start)) {
            std::snprintf(fault, sizeof fault, "%u still on the port at %.1f ms, its arrow up",
                          ScriptLatch(), ScriptNowUs() / 1000.0);
            return fault;
        }
    }
    counts.told += ScriptLeftDrivingTold();
    if (held_alone) ++counts.held;
    return "";
}

// The failing storm made as short as it goes on failing: events taken away one at a time.
std::vector<Ev> Shrink(std::vector<Ev> events, bool desktop_num_lock) {
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (std::size_t i = 0; i < events.size(); ++i) {
            std::vector<Ev> fewer = events;
            fewer.erase(fewer.begin() + static_cast<long>(i));
            if (!Run(fewer, desktop_num_lock).empty()) {
                events = fewer;
                smaller = true;
                --i;
            }
        }
    }
    return events;
}

void Storms(bool desktop_num_lock, uint32_t first_seed, int count) {
    int failures = 0;
    Seen seen;
    for (uint32_t seed = first_seed; seed < first_seed + static_cast<uint32_t>(count); ++seed) {
        const std::vector<Ev> events = Storm(seed);
        const std::string fault = Run(events, desktop_num_lock, &seen);
        if (fault.empty()) continue;
        if (++failures > 3) continue;  // the first few are enough to read
        const std::vector<Ev> shrunk = Shrink(events, desktop_num_lock);
        ADD_FAILURE() << "seed " << seed << (desktop_num_lock ? " with --desktop-num-lock" : "")
                      << ": " << fault << "\nshrunk to (" << Run(shrunk, desktop_num_lock) << "):\n"
                      << Describe(shrunk);
    }
    EXPECT_EQ(failures, 0) << "storms that broke the drive, of " << count;
    std::printf(
        "%d storms: %ld passes, %ld values driven, %ld of them turns, %ld releases left "
        "it driving, %ld with an arrow held alone\n",
        count, seen.passes, seen.drives, seen.turns, seen.told, seen.held);
    // The storms must have driven the car, and turned it, often, and held an arrow alone.
    EXPECT_GT(seen.drives, count);
    EXPECT_GT(seen.turns, count / 10);
    EXPECT_GT(seen.held, count / 10);
    if (desktop_num_lock) {
        EXPECT_GT(seen.told, count / 100);
    }
    KeyboardArrowsFollowNumLock(false);
}

TEST(DriveStorm, TheArrowsAloneDriveTheCar) {
    Storms(false, 1, 3000);
}

TEST(DriveStorm, TheArrowsAloneDriveTheCarWithTheDesktopNumLock) {
    Storms(true, 100001, 3000);
}

}  // namespace
