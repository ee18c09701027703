// Reading a PNG (such as a golden image) as 0xRRGGBB pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool ReadPngRgb(const std::string& path, int* width, int* height, std::vector<uint32_t>* rgb);
