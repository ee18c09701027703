// The guardian: a process of its own that leaves the port at 0 should the program end without
// doing so.
#pragma once
#include <cstdint>
#include <string>

// Starts the guardian, a process that writes 0 to the port (one trace line) should this one end
// without doing so (SIGKILL, a crash past every handler). Call once the port and its trace are
// open; false if it could not be started, *why (if given) saying why for the caller to tell:
// the upkeep then tries again every second and says once a guardian covers the car. Waits up to
// 5 s for the new guardian's first answer: for the start only, before anything drives.
bool StartPortGuardian(std::string* why = nullptr);
// Tells the guardian the port is at 0 and this process is ending, so it leaves without a write.
// Async-signal-safe; does nothing when no guardian runs.
void GuardianStandDownFromSignal();
// The orderly end: the guardian closes its copies of the port and exits; waits (up to 1 s) for
// that, so the device is free for the next program. One that does not go (stopped) is killed and
// waited for as long again.
void StopPortGuardian();
// The guardian's process id (also of one starting, not yet answering), -1 when none runs.
int PortGuardianPid();
// Part of the port's upkeep: pings the guardian, notices one that something killed or that does
// not answer within 200 ms (stopped, hung), ends it, starts a new one and says so on standard
// error once it answers (or that the car is no longer covered, if none can be started: then a
// new one is tried every second, and said once it covers the car). Never waits for a guardian.
// GuardianWatchDueUs() is when it next looks; INT64_MAX when no guardian runs.
void WatchPortGuardian(int64_t now_us);
int64_t GuardianWatchDueUs();
// True while a guardian that stopped answering is being ended or a new one has not answered yet.
bool PortGuardianReplacing();
