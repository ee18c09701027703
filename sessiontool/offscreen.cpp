// The session tool's display: the picture goes into a file, so opening it needs no window.
#include "platform/display.h"

bool DisplayOpen() {
    return true;
}

void DisplayClose() {}
