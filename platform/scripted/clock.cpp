// The scripted backend's virtual clock: time of day, waits, and the scripted events on the way.
#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "platform/scripted/state.h"

// Keeps the virtual time on which the scripted backend runs, and replays scripted keys, mouse
// samples and snapshots as that time passes. Polls and waits move the clock through
// ScriptAdvanceUs, which has ApplyDue handle each event in time order before settling on the
// target. The state object defined here is shared by the whole backend. Reaching the end time
// leaves by exception or process exit, so code after an advance may not run. Time of day and date
// are derived from the start setting plus the elapsed microseconds.
ScriptState script;

namespace {

constexpr uint64_t UsPerDay = 86400ull * 1000000ull;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the year before, which puts the leap day last. For
    // 2001-12-21: era 5, yoe 1, doy 295, doe 660, and 5 * 146097 + 660 - 719468 = 11677 days.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down and
    // keep yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of a 400-year era, doe
    // 146096, this gives (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give
    // 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    *year = static_cast<int>(yoe + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Microseconds since the start date's midnight.
uint64_t WallUs() {
    const ScriptStartTime& s = script.start;
    const uint64_t start_us =
        ((static_cast<uint64_t>(s.hour) * 60 + s.minute) * 60 + s.second) * 1000000ull +
        static_cast<uint64_t>(s.hundredths) * 10000ull;
    // May exceed one day: GetClockTime takes the remainder and GetClockDate carries the whole days
    // into the date.
    return start_us + script.now_us;
}

void TakeSnapshot(uint32_t at_ms) {
    const uint8_t* fb = FrameBuffer();
    script.snapshots.push_back({at_ms, std::vector<uint8_t>(fb, fb + ScreenWidth * ScreenHeight)});
}

// Applies every event due at or before t, in time order, moving the clock to each one.
void ApplyDue(uint64_t t) {
    for (;;) {
        // A list with nothing left keeps UINT64_MAX, so it loses the comparison for the earliest
        // event.
        uint64_t key_t = UINT64_MAX, mouse_t = UINT64_MAX, snap_t = UINT64_MAX;
        if (script.next_key < script.keys.size())
            key_t = script.keys[script.next_key].at_ms * 1000ull;
        if (script.next_mouse < script.mouse.size())
            mouse_t = script.mouse[script.next_mouse].at_ms * 1000ull;
        if (script.next_snapshot < script.snapshot_ms.size())
            snap_t = script.snapshot_ms[script.next_snapshot] * 1000ull;
        const uint64_t first = std::min({key_t, mouse_t, snap_t});
        if (first > t) return;
        // An event added after its time has passed is applied now; the clock does not go back to
        // it.
        script.now_us = std::max(script.now_us, first);
        if (key_t == first || mouse_t == first) {
            ++script.inputs_applied;
            const auto now = static_cast<int64_t>(script.now_us);
            if (script.pacing && key_t == first) PaceKeysTaken(&script.pace, now);
            if (script.pacing && mouse_t == first) PaceEventsTaken(&script.pace, now);
        }
        // At equal times a key goes before a mouse sample and a snapshot comes last, so the
        // picture is copied after the input has been applied.
        if (key_t == first) {
            const ScriptKey& k = script.keys[script.next_key++];
            script.keys_taken.push_back({script.now_us, script.blocks, script.presents});
            // Losing the keys lifts all held ones without counting releases, and nothing reaches
            // KeyboardEvent.
            if (k.keys_lost) {
                for (bool& down : script.key_down) down = false;
                script.has_keys = false;
                KeyboardKeysLost();
                continue;
            }
            if (k.action == KeyRelease) ++script.key_releases;
            // The range check keeps the index inside key_down; KeyboardEvent still gets a key
            // outside it.
            if (k.key > Key_None && k.key < Key_Count) {
                script.key_down[k.key] = k.action != KeyRelease;
                script.has_keys = true;
            }
            KeyboardEvent(k.key, k.action, k.num_lock, k.text);
        } else if (mouse_t == first) {
            ScriptApplyMouse(script.mouse[script.next_mouse++]);
        } else {
            TakeSnapshot(script.snapshot_ms[script.next_snapshot++]);
        }
    }
}

}  // namespace

void ScriptAdvanceUs(uint64_t us) {
    uint64_t target = script.now_us + us;
    const bool ends = script.end_us != 0 && target >= script.end_us;
    // Cuts the step at the end time but not below the present time. With the end at 1000000 and
    // the clock at 999900, a step of 200 stops at 1000000, and events due exactly then are still
    // applied.
    if (ends) target = std::max(script.now_us, script.end_us);
    ApplyDue(target);
    script.now_us = target;
    if (ends) ScriptEndRun();
}

namespace {

// The time of the next scripted key or mouse sample; UINT64_MAX when none is to come.
uint64_t NextInputUs() {
    uint64_t t = UINT64_MAX;
    if (script.next_key < script.keys.size()) t = script.keys[script.next_key].at_ms * 1000ull;
    if (script.next_mouse < script.mouse.size())
        t = std::min<uint64_t>(t, script.mouse[script.next_mouse].at_ms * 1000ull);
    return t;
}

// A block of a poll: until its deadline, or until input comes, which it takes.
void BlockUntilUs(int64_t deadline_us) {
    ++script.blocks;
    // A deadline already past gives a block of zero length, which still counts in blocks.
    uint64_t to = deadline_us > static_cast<int64_t>(script.now_us)
                      ? static_cast<uint64_t>(deadline_us)
                      : script.now_us;
    const uint64_t input = NextInputUs();
    // Input exactly at the deadline is taken by the advance below but does not count as ending the
    // block early.
    if (input < to) {
        ++script.blocks_by_input;
        to = std::max(input, script.now_us);
    }
    ScriptAdvanceUs(to - script.now_us);
}

void PacedPoll(PumpKind kind) {
    // Comparing this count after the advance tells the pacing whether the poll itself took input.
    const uint64_t applied = script.inputs_applied;
    ScriptAdvanceUs(PacedPollUs);
    if (!PacePollBlocks(&script.pace, kind, script.inputs_applied != applied)) return;
    const bool keys_waiting = script.pending_scan >= 0 || !KeyBufferEmpty();
    if (kind == PumpPaced) ScriptPresent();
    const auto now = static_cast<int64_t>(script.now_us);
    BlockUntilUs(
        PaceBlockBegins(&script.pace, kind, now, static_cast<int64_t>(WallUs()), keys_waiting));
    PaceBlockEnded(&script.pace, kind, static_cast<int64_t>(script.now_us));
}

void EndTimedWait(uint64_t start_us) {
    if (script.pacing)
        PaceTimedWaitEnded(&script.pace, static_cast<int64_t>(start_us),
                           static_cast<int64_t>(script.now_us));
}

}  // namespace

void ScriptEndRun() {
    // Set before leaving, so a test that catches ScriptRunEnded can still read it.
    script.stopped_at_end = true;
    if (script.stop_by_exit) std::exit(StoppedAtEndStatus);
    throw ScriptRunEnded{};
}

int64_t MonotonicUs() {
    return static_cast<int64_t>(script.now_us);
}

void ScriptPoll(PumpKind kind) {
    if (script.pacing) {
        PacedPoll(kind);
        return;
    }
    ScriptAdvanceUs(PollStepUs);
}

uint64_t ScriptNowUs() {
    return script.now_us;
}

void WaitMs(uint16_t ms) {
    ScriptPresent();
    const uint64_t start_us = script.now_us;
    ScriptAdvanceUs(ms * 1000ull);
    EndTimedWait(start_us);
}

bool WaitMsOrKey(uint16_t ms, uint32_t releases_since) {
    ScriptPresent();
    const uint64_t start_us = script.now_us;
    const uint64_t end_us = script.now_us + ms * 1000ull;
    for (;;) {
        // Checked before the time, so a key already buffered, or a release since the caller read
        // the count, ends even a wait of 0 ms with true.
        if (script.key_releases != releases_since || !KeyBufferEmpty()) {
            EndTimedWait(start_us);
            return true;
        }
        if (script.now_us >= end_us) {
            EndTimedWait(start_us);
            return false;
        }
        // On to the next scripted key, where the wait may end, or to the end of the wait.
        uint64_t to_us = end_us;
        // Stops at each key event and looks again, since one may neither fill the buffer nor count
        // as a release. An overdue key gives a step of 0, which still applies it.
        if (script.next_key < script.keys.size())
            to_us = std::min(to_us, std::max<uint64_t>(script.keys[script.next_key].at_ms * 1000ull,
                                                       script.now_us));
        ScriptAdvanceUs(to_us - script.now_us);
    }
}

void GetClockTime(int* hour, int* minute, int* second, int* hundredths) {
    // 09:05:07.00 is 3270700 hundredths: 3270700 / 360000 = 9, 545 % 60 = 5 and 32707 % 60 = 7.
    const uint64_t us = WallUs() % UsPerDay;
    const uint64_t centis = us / 10000;
    *hundredths = static_cast<int>(centis % 100);
    *second = static_cast<int>(centis / 100 % 60);
    *minute = static_cast<int>(centis / 6000 % 60);
    *hour = static_cast<int>(centis / 360000);
}

void GetClockDate(int* year, int* month, int* day, int* day_of_week) {
    const ScriptStartTime& s = script.start;
    const int64_t days =
        DaysFromCivil(s.year, s.month, s.day) + static_cast<int64_t>(WallUs() / UsPerDay);
    CivilFromDays(days, year, month, day);
    // 1970-01-01 was a Thursday (4).
    *day_of_week = static_cast<int>(((days % 7) + 7 + 4) % 7);
}
