// yolkuman-session play: each recorded value held for its time again, through the drive's gate,
// with the dead time before every change of direction.
#include "sessiontool/play.h"

#include <unistd.h>

#include <algorithm>

#include "common/gate.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "sessiontool/tool.h"

namespace {

// Progress on a terminal is rewritten this often while a value is held.
constexpr int64_t ProgressEveryUs = 100000;
// Woken this much after a change was due (the program stopped by Ctrl-Z, a machine that
// slept), the drive no longer follows its recording: it ends there rather than rush through
// the changes it missed.
constexpr int64_t LateLimitUs = 250000;

struct PlayState {
    bool driving = false;       // false while only planning
    uint8_t port = 0;           // the value on the data lines now
    uint8_t direction = 0;      // the last value other than 0 driven
    int64_t zero_since_us = 0;  // the drive's time when the data lines last went to 0
    int64_t at_us = 0;          // the drive's time: where the next value starts
    int64_t start_us = 0;       // the play clock at the drive's start
    bool late = false;          // a change came LateLimitUs or more after its time
    PlaySummary summary;
    FILE* out = nullptr;
    bool in_place = false;
};
PlayState play;

std::string DirectionName(uint8_t value) {
    switch (value) {
        case 0:
            return _("stop");
        case 1:
            return _("Up");
        case 2:
            return _("Down");
        case 4:
            return _("Left");
        case 8:
            return _("Right");
        default:
            return Format(_("value %s"), std::to_string(value).c_str());
    }
}

void ShowProgress(int64_t elapsed_us) {
    const std::string text = Format(_("%s of %s s"), SecondsText(elapsed_us, 2).c_str(),
                                    SecondsText(play.summary.total_us, 2).c_str()) +
                             "  " + DirectionName(play.port);
    if (play.in_place)
        std::fprintf(play.out, "\r  %s\x1b[K", text.c_str());
    else
        std::fprintf(play.out, "  %s\n", text.c_str());
    std::fflush(play.out);
}

// The dead time the gate still asks for before value: counted from the 0 as it was written, not
// as it was planned, so a late wake cannot shorten it. The rest of the drive moves back by as
// much, so each value keeps its length.
void WaitOutDeadTime(uint8_t value) {
    if (value == 0) return;
    if (GateValue() != 0 && GateValue() != value) GateOut(0, true);
    for (int64_t left_us; (left_us = DeadTimeLeftUs(value)) > 0;) {
        const int64_t from_us = PlayNowUs();
        PlaySleepUntilUs(from_us + left_us);
        play.start_us += PlayNowUs() - from_us;
    }
}

void Drive(uint8_t value) {
    if (value == play.port) return;
    if (value == 0) play.zero_since_us = play.at_us;
    if (value != 0) play.direction = value;
    play.port = value;
    if (!play.driving) return;
    WaitOutDeadTime(value);
    GateOut(value, true);
    ShowProgress(play.at_us);
}

// Holds the port as it is until the drive's time until_us.
void HoldUntil(int64_t until_us) {
    if (play.driving) {
        const int64_t deadline = play.start_us + until_us;
        for (int64_t now = PlayNowUs(); now < deadline; now = PlayNowUs()) {
            const int64_t next =
                play.in_place ? std::min(deadline, now + ProgressEveryUs) : deadline;
            PlaySleepUntilUs(next);
            if (PlayNowUs() - next >= LateLimitUs) {
                play.late = true;
                break;
            }
            if (play.in_place) ShowProgress(std::min(until_us, PlayNowUs() - play.start_us));
        }
    }
    play.at_us = until_us;
}

void PlayStep(const RecordingStep& step) {
    // A value of no length (the last one, or one the table showed for less than 0.05 s) is not
    // driven: a pulse of nothing would only jerk the car.
    if (step.duration_us <= 0) return;
    if (step.value != 0 && play.direction != 0 && step.value != play.direction) {
        Drive(0);
        const int64_t ready_us = play.zero_since_us + PlayDeadTimeUs;
        if (ready_us > play.at_us) {
            ++play.summary.dead_times;
            HoldUntil(ready_us);
        }
    }
    Drive(step.value);
    ++play.summary.changes;
    HoldUntil(play.at_us + step.duration_us);
}

// Runs the steps of the open recording through PlayStep, planning or driving, from the status
// of its opening.
RecordingStatus RunSteps(RecordingStatus status, std::string* error) {
    RecordingStep step;
    while (!play.late && status == RecordingOk &&
           (status = NextRecordingStep(&step, error)) == RecordingOk)
        PlayStep(step);
    return status;
}

}  // namespace

int PlanPlay(const std::string& path, PlaySummary* summary) {
    play = PlayState{};
    std::string error;
    RecordingInfo info;
    const RecordingStatus status = RunSteps(OpenRecording(path, -1, &info, &error), &error);
    if (status != RecordingEnd) {
        CloseRecording();
        ToolError(error);
        return RecordingExitStatus(status);
    }
    play.summary.limit = RecordingBytesRead();
    play.summary.total_us = play.at_us;
    *summary = play.summary;
    return 0;
}

int PlayRecording(const std::string& path, const PlaySummary& summary, FILE* in, FILE* out,
                  bool in_place) {
    if (summary.changes == 0) {
        CloseRecording();
        std::fprintf(out, "%s\n", Format(_("%s: nothing to drive"), path.c_str()).c_str());
        return 0;
    }
    std::fprintf(
        out, "%s\n",
        Format(_("%s: a drive of %s s"), path.c_str(), SecondsText(summary.total_us, 2).c_str())
            .c_str());
    std::fprintf(
        out, "%s\n",
        Format(_("changes of the port value: %s; dead times of 50 ms added: %s"),
               std::to_string(summary.changes).c_str(), std::to_string(summary.dead_times).c_str())
            .c_str());
    std::fprintf(out, "%s", _("Press Enter to start the car, Ctrl-C to cancel: "));
    std::fflush(out);
    const bool entered = PlayReadEnter(in);
    // Typed on a terminal, the Enter is echoed; from elsewhere the line still ends here.
    if (!entered || !isatty(fileno(in))) std::fprintf(out, "\n");
    if (!entered) {
        CloseRecording();
        ToolError(_("no Enter was read: the drive did not start"));
        return 1;
    }

    play = PlayState{};
    play.driving = true;
    play.summary = summary;
    play.out = out;
    play.in_place = in_place;
    play.start_us = PlayNowUs();
    GateReset();
    GateSetDeadTimeUs(PlayDeadTimeUs);
    ShowProgress(0);
    // The drive is read from the file the plan read, not from whatever bears its name now.
    std::string error;
    RecordingInfo info;
    const RecordingStatus status = RunSteps(RewindRecording(summary.limit, &info, &error), &error);
    CloseRecording();
    Drive(0);
    if (in_place) std::fprintf(out, "\n");
    if (play.late) {
        ToolError(
            _("the drive fell behind its recording (was the program stopped?): it ends "
              "here, the port is at 0"));
        return EX_TEMPFAIL;
    }
    if (status != RecordingEnd && status != RecordingOk) {
        ToolError(error);
        return RecordingExitStatus(status);
    }
    std::fprintf(out, "%s\n", _("The drive is over; the port is at 0."));
    std::fflush(out);
    return 0;
}
