// The two I/O registers the system reaches.
#pragma once
#include <cstdint>

// Parallel port data register (LPT1); write and read back.
constexpr uint16_t LptDataPort = 0x378;
// Keyboard controller data register; read only: the last byte the keyboard sent.
constexpr uint16_t KbdDataPort = 0x60;

void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);
// True once after the process was stopped and continued (Ctrl-Z and fg, SIGSTOP and SIGCONT):
// the data lines were set to 0 as it went on. Each stop and resume is told once.
bool PortStoppedAndResumed();
