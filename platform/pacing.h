// The pacing of the system's polling loops, the same for every backend that blocks: how long a
// poll of the keyboard or the mouse sleeps, so that a loop of passes does not spin, and that input
// ends the sleep and is acted on in the pass that follows, with no sleep before it.
#pragma once
#include <cstdint>

// KeyWaiting is asked once in every pass of the loops, so it is the one that paces them: it
// blocks until a millisecond after its previous block ended, waking at once on input. Other
// queries (mouse state, keyboard controller) block only when many come with no paced block
// between them, as in a loop that waits for a mouse button alone.
enum PumpKind { PumpPaced, PumpQuery };

// When the block of a poll ends. While something goes on, a millisecond after the previous block
// ended; when nothing has for a while (no event, no timed wait, no keystroke waiting), as late as
// the next tenth of a second of the wall clock, when a held time on screen next changes, or with
// none changing, a second on. Input ends the block sooner; timed waits do not come here.
struct PaceInput {
    int64_t now_us = 0;             // monotonic clock now
    int64_t last_block_end_us = 0;  // when the previous block ended
    bool paced = true;              // a paced poll (else a run of unpaced queries)
    int64_t last_activity_us = 0;   // when events were last taken or a timed wait last ended
    bool keys_waiting = false;      // a keystroke is waiting to be read
    int64_t realtime_us = 0;        // the wall clock now (CLOCK_REALTIME, microseconds)
    bool fresh_events = false;      // events came that no pass has had the chance to act on
    bool changing_time = true;      // a time that changes by the tenth is on screen
};
int64_t PaceDeadlineUs(const PaceInput& in);

// The pace of one backend's loops.
struct PaceState {
    int64_t last_block_end_us = 0;  // when the previous block ended
    int queries_since_block = 0;    // unpaced queries since then
    int64_t last_activity_us = 0;   // events taken, a timed wait ended, the port changed
    bool fresh_events = false;      // events taken that no pass has had the chance to act on
    bool fresh_keys = false;        // of them, key events: the next paced poll does not block
    bool screen_hidden = false;     // the backend's screen is out of sight (a hidden window)
};

// Events (input, window changes) were taken at now_us, by a poll or by a block they ended.
void PaceEventsTaken(PaceState* pace, int64_t now_us);
// Of those events, some were keys (a press, a release, text): the next paced poll neither blocks
// nor shows anything, so the pass that follows acts on them before anything is drawn.
void PaceKeysTaken(PaceState* pace, int64_t now_us);
// Something else goes on at now_us (the port changed by itself): the loops keep their pace.
void PaceActivity(PaceState* pace, int64_t now_us);
// Whether a poll of this kind, which has just taken events (events_taken) or not, blocks: a query
// only after a run of them, and no poll while events wait to be acted on, nor a paced one after
// keys taken since the last.
bool PacePollBlocks(PaceState* pace, PumpKind kind, bool events_taken);
// The deadline of that block. Events taken before it have had their pass by now; events the
// block itself takes are fresh for the poll after it.
int64_t PaceBlockBegins(PaceState* pace, PumpKind kind, int64_t now_us, int64_t realtime_us,
                        bool keys_waiting);
// The block of a poll of this kind ended; keys it took are acted on by the pass it belongs to, if
// a paced one.
void PaceBlockEnded(PaceState* pace, PumpKind kind, int64_t now_us);
// A timed wait (a dead time, an indicator step) ran from start_us to end_us: one of a pace or
// more has already slowed its pass, so the next paced poll need not block again.
void PaceTimedWaitEnded(PaceState* pace, int64_t start_us, int64_t end_us);

// Whether a time that changes by the tenth of a second (the port table's held time, while the
// table follows the port) is on screen; set by the table at every pass. Idle loops wake at every
// tenth only while one is.
void ShowsChangingTime(bool changing);
bool ChangingTimeShown();
