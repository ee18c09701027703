// The live table of the parallel port's data register, with its Tara/Dur switches.
#pragma once
#include <cstdint>
#include <string>

constexpr int LogRows = 26;

// True while "Tara" is checked: rows are added and timed.
extern bool Scanning;
// True while new rows also go to the session file; set and cleared by the menu commands.
extern bool Recording;
// Index of the current row, 0-25.
extern uint8_t LogRow;
// Cell texts of the shown rows: at most 7, 8 and 3 characters.
extern std::string TimeColumn[LogRows];
extern std::string BinColumn[LogRows];
extern std::string DecColumn[LogRows];
// The value of the current row, and NowSeconds() when it began.
extern int16_t LastPortValue;
extern double LastChangeTime;
// Set when the panel is drawn; cleared the first time a pass finds the value unchanged.
extern bool FirstRowPending;

// -1 draws the empty panel; 0-255 is the value read back from the port this pass.
void UpdatePortLog(int value);
void AddLogRow();
void BlinkRecordIndicator();
