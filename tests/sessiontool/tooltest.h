// What the session tool's tests share: a scratch directory, file helpers, a recorded drive.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Each test runs in a fresh, empty current directory, removed afterwards.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path old_dir, dir;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Names in the current directory, sorted.
std::vector<std::string> DirectoryNames();
// Everything written to a temporary FILE*, from its start.
std::string FileContents(FILE* file);

// A session file recorded by the whole program on the scripted backend: the name TRIP1, typed;
// the recording started from the menu; Up, then Left while Up is held (a change of direction
// without a stop between), both released, then a tap of Down.
std::string RecordedDrive();

// The next wait of play's clock ends us late, as when the program was stopped (Ctrl-Z).
void OversleepNextPlayWait(int64_t us);
