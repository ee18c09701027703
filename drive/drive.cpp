// PLACEHOLDER
#include "drive/drive.h"
uint8_t LastArrow = 0;
void HandleDriveKeys() {}
void DriveStep() {}
