// PNG files of the 640x480 framebuffer, for golden-image tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Writes width*height colour indices as an RGB PNG in EgaPalette colours.
bool WriteIndexPng(const std::string& path, const std::vector<uint8_t>& pixels, int width,
                   int height, std::string* error);
// Writes width*height 0xRRGGBB pixels as an RGB PNG.
bool WriteRgbPng(const std::string& path, const std::vector<uint32_t>& pixels, int width,
                 int height, std::string* error);
// Reads an RGB(A) PNG back into colour indices; fails on a colour not in EgaPalette.
bool ReadIndexPng(const std::string& path, std::vector<uint8_t>* pixels, int* width, int* height,
                  std::string* error);
// Compares a 640x480 framebuffer with tests/golden/<name>.png. On mismatch writes
// <name>.actual.png in the current directory and names the first differing pixels. With
// YOLK_REGEN_GOLDEN set it rewrites the golden file instead.
::testing::AssertionResult MatchesGolden(const std::vector<uint8_t>& pixels,
                                         const std::string& name);
// The same comparison with any expected file; actual_path receives the image on mismatch.
::testing::AssertionResult MatchesPngFile(const std::vector<uint8_t>& pixels,
                                          const std::string& expected_path,
                                          const std::string& actual_path);
