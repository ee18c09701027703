// PLACEHOLDER
#include "portlog/portlog.h"
bool Scanning = true;
bool Recording = false;
uint8_t LogRow = 0;
std::string TimeColumn[LogRows], BinColumn[LogRows], DecColumn[LogRows];
int16_t LastPortValue = 0;
double LastChangeTime = 0.0;
bool FirstRowPending = false;
void UpdatePortLog(int) {}
void AddLogRow() {}
void BlinkRecordIndicator() {}
