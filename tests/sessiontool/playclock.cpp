// The play clock of the tests: the scripted backend's virtual clock.
#include "platform/scripted/script.h"
#include "sessiontool/play.h"

int64_t PlayNowUs() {
    return static_cast<int64_t>(ScriptNowUs());
}

void PlaySleepUntilUs(int64_t deadline_us) {
    const int64_t now = PlayNowUs();
    if (deadline_us > now) ScriptAdvanceUs(static_cast<uint64_t>(deadline_us - now));
}
