// The firmware's own frame reader, built for the host, so that a test's pseudo-terminal board
// answers exactly as the chip does.
#include "firmware/frames.c"  // NOLINT(bugprone-suspicious-include)
