// Scratch directories and file helpers for the tests.
#include "tests/harness/scratch.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/globals.h"
#include "platform/scripted/script.h"
#include "tests/support.h"

namespace fs = std::filesystem;

// Moves each test into its own scratch directory and back out, and gives tests whole-file reads
// and writes and a stable directory listing.
void ScratchDirTest::SetUp() {
    // Saved before the assertion can return: gtest calls TearDown even after SetUp fails.
    old_dir = fs::current_path();
    const std::string tmpl = MakeScratchDir("test");
    ASSERT_FALSE(tmpl.empty());
    dir = tmpl;
    fs::current_path(dir);
    ScriptReset();
}

void ScratchDirTest::TearDown() {
    // Leave first, or the process would be left in a deleted directory.
    fs::current_path(old_dir);
    fs::remove_all(dir);
}

void TimeFactorTest::TearDown() {
    TimeFactor = 1.0;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes as this statement ends, so the bytes are readable on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> DirectoryNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
