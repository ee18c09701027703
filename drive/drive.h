// Arrow keys to parallel-port values, and the per-pass unit of work of every polling loop.
#pragma once
#include <cstdint>

// Scan code of the arrow key that set the current drive value; 0 when stopped.
extern uint8_t LastArrow;

// One non-blocking look at the keyboard; may write the port, wait the dead time, or exit on Esc.
void HandleDriveKeys();
// HandleDriveKeys, then the port table with the value read back from the port.
void DriveStep();
