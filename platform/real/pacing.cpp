// When a block of the polling loops ends: a millisecond after the previous one, or, when nothing
// is going on, at the next tenth of a second of the clock, when the table's held time changes.
#include "platform/real/real.h"

namespace {

constexpr int64_t pace_us = 1000;       // one paced block per pass while anything goes on
constexpr int64_t tenth_us = 100000;    // the held times are shown in tenths of a second
constexpr int64_t past_tenth_us = 300;  // woken this far past the tenth, so it has begun
constexpr int64_t quiet_us = 20000;     // no event nor timed wait this long: nothing goes on

}  // namespace

int64_t PaceDeadlineUs(const PaceInput& in) {
    // What the events brought (a keystroke, a release) is acted on at once.
    if (in.fresh_events) return in.now_us;
    int64_t target = in.last_block_end_us + pace_us;
    // A pass that took longer than the pace waits no more; a run of unpaced queries yields.
    if (target <= in.now_us) target = in.paced ? in.now_us : in.now_us + pace_us;
    bool idle = !in.keys_waiting && in.now_us - in.last_activity_us >= quiet_us;
    if (!idle) return target;
    int64_t into_tenth = in.realtime_us % tenth_us;
    if (into_tenth < 0) into_tenth += tenth_us;
    int64_t idle_until = in.now_us + tenth_us - into_tenth + past_tenth_us;
    if (into_tenth < past_tenth_us) idle_until -= tenth_us;  // this tenth has only just begun
    return idle_until > target ? idle_until : target;
}
