// The polling loops' pacing on a virtual clock: a millisecond per pass while anything goes on,
// long sleeps when nothing does, no sleep that makes a timed step late, and none between a key
// and the pass that drives it.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/clock.h"
#include "common/globals.h"
#include "drive/drive.h"
#include "platform/pacing.h"
#include "platform/scripted/script.h"
#include "portlog/portlog.h"
#include "ui/kit/mouse.h"

namespace {

constexpr int64_t Ms = 1000;
constexpr int64_t Tenth = 100 * Ms;

PaceInput Input(int64_t now, int64_t last_block_end, int64_t last_activity, int64_t realtime) {
    PaceInput in;
    in.now_us = now;
    in.last_block_end_us = last_block_end;
    in.last_activity_us = last_activity;
    in.realtime_us = realtime;
    return in;
}

TEST(Pacing, BlockEndsFollowThePaceOrTheNextTenth) {
    struct Case {
        const char* what;
        PaceInput in;
        int64_t deadline;
    };
    const int64_t t = 50 * 1000 * Ms;    // monotonic now
    const int64_t wall = 7 * 1000 * Ms;  // wall clock at a tenth's start
    auto with = [](PaceInput in, bool paced, bool keys) {
        in.paced = paced;
        in.keys_waiting = keys;
        return in;
    };
    auto with_fresh = [](PaceInput in) {
        in.fresh_events = true;
        return in;
    };
    auto still = [](PaceInput in) {
        in.changing_time = false;
        return in;
    };
    const Case cases[] = {
        {"busy: a millisecond after the last block", Input(t, t - 200, t - 1 * Ms, wall), t + 800},
        {"busy, a long pass: no wait", Input(t, t - 5 * Ms, t - 1 * Ms, wall), t},
        {"busy, a run of queries: a yield", with(Input(t, t - 5 * Ms, t, wall), false, false),
         t + Ms},
        {"idle: to the next tenth", Input(t, t - 200, t - 30 * Ms, wall + 40 * Ms),
         t + 60 * Ms + 300},
        {"idle, a pace at least", Input(t, t - 200, t - 30 * Ms, wall + Tenth - 100), t + 800},
        {"idle just before a tenth", Input(t, t - 5 * Ms, t - 30 * Ms, wall + Tenth - 100),
         t + 400},
        {"idle just into a tenth: this tenth's wake", Input(t, t - 5 * Ms, t - 30 * Ms, wall + 100),
         t + 200},
        {"a timed wait just ended: keeps the pace", Input(t, t - 200, t - 3 * Ms, wall + 40 * Ms),
         t + 800},
        {"a keystroke waiting: keeps the pace",
         with(Input(t, t - 200, t - 30 * Ms, wall + 40 * Ms), true, true), t + 800},
        {"idle queries sleep as long",
         with(Input(t, t - 5 * Ms, t - 30 * Ms, wall + 40 * Ms), false, false), t + 60 * Ms + 300},
        {"events since the last block: no wait", with_fresh(Input(t, t - 200, t, wall)), t},
        {"wall clock before 1970", Input(t, t - 200, t - 30 * Ms, -40 * Ms), t + 40 * Ms + 300},
        {"idle, no time changing on screen: a second",
         still(Input(t, t - 200, t - 30 * Ms, wall + 40 * Ms)), t + 1000 * Ms},
        {"no time changing, busy: keeps the pace", still(Input(t, t - 200, t - 1 * Ms, wall)),
         t + 800},
        {"no time changing, events: no wait", still(with_fresh(Input(t, t - 200, t, wall))), t},
    };
    for (const Case& c : cases) EXPECT_EQ(PaceDeadlineUs(c.in), c.deadline) << c.what;
}

// The loop on a virtual clock: every pass blocks until PaceDeadlineUs and then does a little
// work. Every tenth of the wall clock (when the held time changes) gets a pass within a
// millisecond, however the wall clock stands against the monotonic one, and no block is longer
// than a tenth.
TEST(Pacing, ALongIdleSleepNeverMakesTheHeldTimeLate) {
    const int64_t offsets[] = {0, 1, 299, 300, 301, 12345, 99999, 50000, -77777};
    const int64_t pass_costs[] = {50, 400, 2500};
    for (int64_t offset : offsets) {
        for (int64_t cost : pass_costs) {
            int64_t now = 1000 * Ms, last_block_end = now, last_activity = now;
            int64_t next_tenth = ((now + offset) / Tenth + 1) * Tenth;  // on the wall clock
            int late = 0, long_blocks = 0, passes = 0;
            while (now < 1000 * Ms + 10 * 1000 * Ms) {
                PaceInput in = Input(now, last_block_end, last_activity, now + offset);
                int64_t deadline = PaceDeadlineUs(in);
                if (deadline - now > Tenth + 300) ++long_blocks;
                now = deadline > now ? deadline : now;
                last_block_end = now;
                // The pass: it sees the wall clock's tenth as it is now.
                int64_t wall = now + offset;
                while (next_tenth <= wall) {
                    if (wall - next_tenth > Ms) ++late;
                    next_tenth += Tenth;
                }
                now += cost;
                ++passes;
            }
            EXPECT_EQ(late, 0) << "offset " << offset << " cost " << cost;
            EXPECT_EQ(long_blocks, 0) << "offset " << offset << " cost " << cost;
            EXPECT_LT(passes, 10 * 10 * 2 + 20) << "idle, about ten passes a second";
        }
    }
}

// While the recording indicator pulses, each pass is ten 5 ms waits with paced polls between:
// the polls right after a wait never sleep, so the pulse keeps its speed.
TEST(Pacing, PollsBetweenTimedWaitsKeepTheirSpeed) {
    int64_t now = 500 * Ms, last_block_end = now;
    for (int step = 0; step < 1000; ++step) {
        // A 5 ms wait ends: it counts as the pass's block and as something going on.
        now += 5 * Ms;
        int64_t wait_end = now;
        last_block_end = wait_end - Ms;
        now += 30;  // the next circle
        int64_t deadline = PaceDeadlineUs(Input(now, last_block_end, wait_end, now + step * 777));
        EXPECT_LE(deadline, now) << "step " << step;
    }
}

// The program's loop on the scripted backend, its polls blocking as the window's do: Up pressed
// and let go (Num Lock on), the release a few milliseconds after the press's value reached the
// port. The pass that drew the new row took from nothing to a millisecond longer, so the release
// falls at every phase of the passes and blocks after it. Each key ends the block it comes in, or
// comes in a query of the pass, and the pass after it writes the port: no block lies between the
// key and the write, nor a presentation (the window's would hold the key up behind the picture).
TEST(Pacing, AKeyThatComesDuringAPassWaitIsDrivenInThatPass) {
    constexpr uint32_t PressMs = 10;
    int runs = 0, releases_in_a_block = 0;
    for (uint64_t draw_us = 0; draw_us < Ms; draw_us += 50) {
        for (uint32_t release_ms = 61; release_ms <= 63; ++release_ms) {
            ScriptReset();
            ScriptSetPacing(true);
            ScriptSetPresenting(true);
            TimeFactor = 1.0;
            LastArrow = 0;
            LastKey = 0;
            Scanning = true;
            ScriptAddKey({PressMs, Key_Up, KeyPress, true, 0});
            ScriptAddKey({release_ms, Key_Up, KeyRelease, true, 0});
            bool drawn = false;
            uint64_t blocks_by_input = 0;
            while (ScriptNowUs() < 100 * Ms) {
                int16_t x = 0, y = 0;
                MouseGetState(&x, &y);
                DriveStep();
                if (!drawn && !ScriptPortTrace().empty() && ScriptPortTrace().back().value == 1) {
                    drawn = true;
                    ScriptAdvanceUs(draw_us);
                    blocks_by_input = ScriptBlocksEndedByInput();
                }
            }
            ++runs;
            if (ScriptBlocksEndedByInput() > blocks_by_input) ++releases_in_a_block;
            // The press writes 0 (the dead time's start) and the release 0: the first write at
            // or after each key, and how long after it.
            const std::vector<PortWrite>& trace = ScriptPortTrace();
            const std::vector<KeyTaken>& taken = ScriptKeysTaken();
            ASSERT_EQ(taken.size(), 2u) << "draw " << draw_us << " release " << release_ms;
            for (const KeyTaken& key : taken) {
                const PortWrite* first = nullptr;
                for (const PortWrite& w : trace) {
                    if (w.at_us >= key.at_us) {
                        first = &w;
                        break;
                    }
                }
                const uint64_t key_ms = key.at_us / 1000;
                ASSERT_NE(first, nullptr) << "draw " << draw_us << " release " << release_ms;
                EXPECT_EQ(first->value, 0) << "draw " << draw_us << " key at " << key_ms;
                EXPECT_LT(first->at_us - key.at_us, 10 * PacedPollUs)
                    << "draw " << draw_us << " us, key at " << key_ms << " ms: written "
                    << first->at_us - key.at_us << " us after";
                EXPECT_EQ(first->blocks, key.blocks)
                    << "draw " << draw_us << " us, key at " << key_ms << " ms: a block before it";
                EXPECT_EQ(first->presents, key.presents)
                    << "draw " << draw_us << " us, key at " << key_ms << " ms: shown before it";
            }
        }
    }
    // Most releases came while a poll blocked, and ended its block.
    EXPECT_GT(releases_in_a_block, runs / 2);
}

// Idle, the loop wakes at each tenth while the table follows the port, its held time changing on
// screen; with the table stopped ("Dur") nothing on screen changes, and it wakes once a second.
// A key still ends the long block at once.
TEST(Pacing, IdlePassesWakeAtEachTenthOnlyWhileTheHeldTimeChanges) {
    for (bool scanning : {true, false}) {
        ScriptReset();
        ScriptSetPacing(true);
        TimeFactor = 1.0;
        LastArrow = 0;
        LastKey = 0;
        Scanning = scanning;
        ScriptAddKey({9950, Key_Up, KeyPress, true, 0});
        auto run_until = [](uint64_t end_us) {
            while (ScriptNowUs() < end_us) {
                int16_t x = 0, y = 0;
                MouseGetState(&x, &y);
                DriveStep();
            }
        };
        run_until(1000 * Ms);  // the start's own passes, then idle
        const uint64_t blocks_before = ScriptBlocks();
        run_until(9900 * Ms);
        const uint64_t idle_blocks = ScriptBlocks() - blocks_before;
        if (scanning) {
            EXPECT_GE(idle_blocks, 85u) << "ten passes a second while the held time changes";
        } else {
            EXPECT_LE(idle_blocks, 10u) << "a pass a second with the table stopped";
        }
        run_until(9960 * Ms);
        const std::vector<PortWrite>& trace = ScriptPortTrace();
        const PortWrite* first = nullptr;
        for (const PortWrite& w : trace) {
            if (w.at_us >= 9950 * Ms) {
                first = &w;
                break;
            }
        }
        ASSERT_NE(first, nullptr) << "scanning " << scanning;
        EXPECT_LT(first->at_us - 9950 * Ms, 10 * PacedPollUs) << "scanning " << scanning;
    }
    Scanning = true;
}

}  // namespace
