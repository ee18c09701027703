// A fresh scratch directory for each test, and the plain file helpers tests share.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Each test runs in a fresh, empty current directory, removed afterwards; the scripted backend
// starts afresh.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path old_dir, dir;
};

// Puts TimeFactor back to 1.0 after each test, however it ended: a failed assertion leaves no
// factor behind for the tests after it.
class TimeFactorTest : public ::testing::Test {
  protected:
    void TearDown() override;
};

// The whole file, "" if it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Names in the current directory, sorted.
std::vector<std::string> DirectoryNames();
