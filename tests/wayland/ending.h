// How a run on a desktop ends: the program gone in order, its port last at 0.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/trace.h"

// The program ends within 10 s with status 0 and its trace ends at 0; its output is shown on a
// failure.
inline void ExpectEndedInOrderAtZero(Program* prog) {
    ASSERT_TRUE(WaitForExit(prog, 10000)) << "the program did not end\n"
                                          << ReadFileBytes(prog->output);
    EXPECT_TRUE(WIFEXITED(prog->status) && WEXITSTATUS(prog->status) == 0)
        << DescribeStatus(*prog) << "\n"
        << ReadFileBytes(prog->output);
    std::vector<TraceLine> trace = ReadTrace(prog->trace);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().value, 0);
}
