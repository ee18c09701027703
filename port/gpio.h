// GPIO lines as the data lines: what is known of the driver outside its table.
#pragma once
#include <string>
#include <vector>

// Line numbers in order as "0-3, 5, 7-9", for the driver's part of the list.
std::string GpioLineRanges(const std::vector<int>& lines);
