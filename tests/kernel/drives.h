// The drives and shell steps the kernel tier's suites run in the guest, written once.
#pragma once
#include <vector>

// A short drive in all four directions, as a port trace: play adds the dead times.
inline constexpr const char* Drive =
    "printf '0 0\\n100000 1\\n300000 0\\n400000 2\\n600000 4\\n800000 8\\n1000000 0\\n' "
    ">/tmp/drive.trace";
// What Drive puts on the port, in order: the first write's 0, each direction and its dead time.
inline const std::vector<int> DriveValues = {0, 1, 0, 2, 0, 4, 0, 8, 0};
// A drive that holds Up for a minute: long enough to be killed in.
inline constexpr const char* LongDrive = "printf '0 0\\n100000 1\\n60000000 0\\n' >/tmp/long.trace";
// Waits (at most 10 s) until a guardian runs: the program has taken its device and covers it.
inline constexpr const char* AwaitGuardian =
    "i=0; until grep -qx yolk-guardian /proc/[0-9]*/comm 2>/dev/null; do "
    "i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done";
// Waits (at most 10 s) until no copy of the program and no guardian is left.
inline constexpr const char* AwaitNoProgram =
    "i=0; while grep -qxE 'yolkuman-sessio|yolk-guardian' /proc/[0-9]*/comm 2>/dev/null; do "
    "i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done";
