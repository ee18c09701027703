// When a block of the polling loops ends: a millisecond after the previous one, at once after
// input, or, when nothing is going on, at the next tenth of a second of the clock, when the
// table's held time changes (a second on when no such time is shown).
#include "platform/pacing.h"

namespace {

constexpr int64_t pace_us = 1000;       // one paced block per pass while anything goes on
constexpr int64_t tenth_us = 100000;    // the held times are shown in tenths of a second
constexpr int64_t past_tenth_us = 300;  // woken this far past the tenth, so it has begun
constexpr int64_t quiet_us = 20000;     // no event nor timed wait this long: nothing goes on
constexpr int64_t still_us = 1000000;   // idle with nothing changing on screen: a look a second
// More unpaced queries than this with no paced poll between: a loop of them alone, which blocks.
// A pass that draws a new row makes about ten.
constexpr int queries_per_block = 32;

bool changing_time_shown = true;

}  // namespace

int64_t PaceDeadlineUs(const PaceInput& in) {
    // What the events brought (a keystroke, a release) is acted on at once.
    if (in.fresh_events) return in.now_us;
    int64_t target = in.last_block_end_us + pace_us;
    // A pass that took longer than the pace waits no more; a run of unpaced queries yields.
    if (target <= in.now_us) target = in.paced ? in.now_us : in.now_us + pace_us;
    bool idle = !in.keys_waiting && in.now_us - in.last_activity_us >= quiet_us;
    if (!idle) return target;
    if (!in.changing_time) return in.now_us + still_us > target ? in.now_us + still_us : target;
    int64_t into_tenth = in.realtime_us % tenth_us;
    if (into_tenth < 0) into_tenth += tenth_us;
    int64_t idle_until = in.now_us + tenth_us - into_tenth + past_tenth_us;
    if (into_tenth < past_tenth_us) idle_until -= tenth_us;  // this tenth has only just begun
    return idle_until > target ? idle_until : target;
}

void PaceEventsTaken(PaceState* pace, int64_t now_us) {
    pace->last_activity_us = now_us;
    pace->fresh_events = true;
}

void PaceKeysTaken(PaceState* pace, int64_t now_us) {
    PaceEventsTaken(pace, now_us);
    pace->fresh_keys = true;
}

void PaceActivity(PaceState* pace, int64_t now_us) {
    pace->last_activity_us = now_us;
}

bool PacePollBlocks(PaceState* pace, PumpKind kind, bool events_taken) {
    // Unpaced queries may come in the middle of drawing: they never present, and block only in a
    // loop of them alone (a wait for a mouse button), never in a pass, which has a paced poll.
    if (kind == PumpPaced) pace->queries_since_block = 0;
    if (kind == PumpQuery && ++pace->queries_since_block < queries_per_block) return false;
    // Keys a query took (the keyboard controller's, the mouse's) are this pass's: its paced poll
    // comes straight back to drive them, where a block, however short, would first show the
    // picture. Only keys: they come at a hand's pace, where a fast mouse's motion could keep
    // every block away.
    if (kind == PumpPaced) {
        const bool keys_from_query = pace->fresh_keys && !events_taken;
        pace->fresh_keys = false;
        if (keys_from_query) {
            pace->fresh_events = false;
            return false;
        }
    }
    // Events first: what they bring is acted on before anything is shown.
    return !events_taken;
}

int64_t PaceBlockBegins(PaceState* pace, PumpKind kind, int64_t now_us, int64_t realtime_us,
                        bool keys_waiting) {
    PaceInput in;
    in.now_us = now_us;
    in.last_block_end_us = pace->last_block_end_us;
    in.paced = kind == PumpPaced;
    in.last_activity_us = pace->last_activity_us;
    in.keys_waiting = keys_waiting;
    in.realtime_us = realtime_us;
    in.changing_time = changing_time_shown && !pace->screen_hidden;
    // Events are acted on by the pass whose paced poll sees them: they keep it from blocking.
    // Cleared as that block begins, not as it ends: the input that ends it is for the next pass.
    // A loop of queries alone acts on no keys, and yields as ever.
    if (kind == PumpPaced) {
        in.fresh_events = pace->fresh_events;
        pace->fresh_events = false;
    }
    return PaceDeadlineUs(in);
}

void PaceBlockEnded(PaceState* pace, PumpKind kind, int64_t now_us) {
    if (kind == PumpPaced) pace->fresh_keys = false;
    pace->last_block_end_us = now_us;
    pace->queries_since_block = 0;
}

void PaceTimedWaitEnded(PaceState* pace, int64_t start_us, int64_t end_us) {
    // A timed wait is something going on: the paced blocks around it keep to the pace. One
    // shorter than a pace paces nothing (a loop of short waits, such as the recording
    // indicator's, keeps its speed).
    pace->last_activity_us = end_us;
    if (end_us - start_us >= pace_us) {
        pace->last_block_end_us = end_us - pace_us;
        pace->queries_since_block = 0;
    }
}

void ShowsChangingTime(bool changing) {
    changing_time_shown = changing;
}

bool ChangingTimeShown() {
    return changing_time_shown;
}
