// A private X server for the tests of the real backend's window system code.
#pragma once
#include <sys/types.h>

#include <string>

// Xvfb on a free display, chosen by the server itself; its pid (*display: ":N"), -1 when there is
// no Xvfb to run, -2 when it did not come up.
pid_t StartXvfb(std::string* display);
// Ends it and waits for it.
void StopXvfb(pid_t server);
