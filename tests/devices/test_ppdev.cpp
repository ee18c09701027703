// The program's ppdev path against a fake device: the claim order, every value written, 0 and
// release on every way out, the claim failures' messages, a failing write ending the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/devices/fakeport.h"
#include "tests/e2e/app.h"
#include "tests/e2e/trace.h"

namespace {

using fakeport::Call;

// Plain case-sensitive substring search, so the expected texts must match the program's wording
// exactly.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Keeps log order and drops the pid, value and error. Calls from different processes are not told
// apart, so one made by another process would show up as an extra name.
std::vector<std::string> Names(const std::vector<Call>& calls) {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.name);
    return names;
}

struct ClaimCase {
    // The rule given to fakeport::Use, "<call>=<errno>"; it also labels the failure messages.
    const char* fail;
    std::vector<std::string> calls;  // the program's calls, in order
    // Each of these must occur somewhere in the program's output, in any order.
    std::vector<const char*> wanted;
};

const ClaimCase claim_cases[] = {
    {"PPCLAIM=EBUSY", {"open", "PPEXCL", "PPCLAIM", "close"}, {"cannot claim", "held by"}},
    {"PPCLAIM=ENXIO", {"open", "PPEXCL", "PPCLAIM", "close"}, {"cannot claim", "held by"}},
    {"PPCLAIM=EACCES",
     {"open", "PPEXCL", "PPCLAIM", "close"},
     {"cannot claim", "permission denied", "group lp", "sudo usermod -aG lp $USER"}},
    {"PPEXCL=EBUSY", {"open", "PPEXCL", "close"}, {"cannot claim", "held by"}},
    {"open=EACCES", {"open"}, {"cannot open", "permission denied", "group lp"}},
    {"PPSETMODE=EINVAL",
     {"open", "PPEXCL", "PPCLAIM", "PPSETMODE", "PPRELEASE", "close"},
     {"cannot claim"}},
    // Claimed, but its first 0 does not go out: the program ends before its dialogue, trying
    // the 0 again as it ends and as it lets the port go.
    {"PPWDATA:0=EIO",
     {"open", "PPEXCL", "PPCLAIM", "PPSETMODE", "PPDATADIR", "PPWDATA", "PPWDATA", "PPWDATA",
      "PPRELEASE", "close"},
     {"stopped working", "Input/output error"}},
};

// Each failure ends the program before its dialogue, with the message, nothing written but the
// 0 that failed.
TEST(FakePpdev, ClaimFailuresGiveTheirMessagesAndWriteNothing) {
    for (const ClaimCase& c : claim_cases) {
        fakeport::Port port = fakeport::Make();
        fakeport::Use(port, c.fail);
        Program prog;
        std::string error;
        bool launched = LaunchProgram(&prog, YOLK_PROGRAM, {"--port", port.path}, "", &error);
        // Comes before the assertion because a failed ASSERT_TRUE returns from the test at once
        // and would skip it.
        fakeport::StopUsing();
        ASSERT_TRUE(launched) << error;
        ASSERT_TRUE(WaitForExit(&prog, 20000)) << c.fail;
        std::string output = ReadFileBytes(prog.output);
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a
        // program killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(prog.status) && WEXITSTATUS(prog.status) == 1)
            << c.fail << ": " << DescribeStatus(prog) << "\n"
            << output;
        EXPECT_TRUE(Has(output, port.path)) << c.fail << ": " << output;
        for (const char* part : c.wanted)
            EXPECT_TRUE(Has(output, part)) << c.fail << ": " << output;
        std::vector<Call> calls = fakeport::ReadLog(port);
        // The whole list is compared, so a missing, extra or reordered call fails. No case lists
        // PPWDATA, which makes this the check that nothing was written.
        EXPECT_EQ(Names(calls), c.calls) << c.fail << "\n" << fakeport::Text(port);
        StopProgram(&prog);
        std::filesystem::remove_all(port.dir);
    }
}

// Kill is the one end at which the program can run no code of its own; the expectations below
// differ for it.
enum class Way { Esc, ExitMenu, Terminate, Kill, WriteFails, Unplugged };

struct RunCase {
    const char* name;
    Way way;
};

const RunCase run_cases[] = {
    {"Esc", Way::Esc},   {"ExitMenu", Way::ExitMenu},     {"Terminate", Way::Terminate},
    {"Kill", Way::Kill}, {"WriteFails", Way::WriteFails}, {"Unplugged", Way::Unplugged},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class FakePpdevRun : public fakeport::Run<RunCase> {};

// The values the program wrote (or tried to), each run of equal writes as one: what the trace
// must hold.
std::vector<int> WrittenChanges(const std::vector<Call>& calls, long pid) {
    // Errors are not looked at, so a refused write counts as a change: writes of 0, 0, 1 (EIO), 0
    // give {0, 1, 0}.
    std::vector<int> values;
    for (const Call& c : calls)
        if (c.pid == pid && c.name == "PPWDATA" && (values.empty() || values.back() != c.value))
            values.push_back(c.value);
    return values;
}

TEST_P(FakePpdevRun, DrivesThePortAndLeavesItAtZero) {
    const RunCase& c = GetParam();
    // The rule names the value 1, so writes of 0 still go through and the port can be brought back
    // to zero after the failure.
    fakeport::Use(port, c.way == Way::WriteFails ? "PPWDATA:1=EIO" : "");
    std::string error;
    bool started = StartApp(&app, "FAKE", &error, {"--port", port.path});
    fakeport::StopUsing();
    ASSERT_TRUE(started) << error << "\n" << fakeport::Text(port);
    const long pid = app.prog.pid;
    // Up stays held, so the way out must stop the car.
    ASSERT_TRUE(SetNumLock(&app.x, false));
    MovePointer(&app.x, app.win, 100, 300);
    PressKey(&app.x, "Up", true);
    // Accepts a refused write as well; under WriteFails the 1 is only ever logged with its EIO.
    auto wrote = [&](int value) {
        for (const Call& call : fakeport::ReadLog(port))
            if (call.pid == pid && call.name == "PPWDATA" && call.value == value) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return wrote(1); }, 5000)) << fakeport::Text(port);
    switch (c.way) {
        case Way::Esc:
            PressKey(&app.x, "Escape", true);
            PressKey(&app.x, "Escape", false);
            break;
        case Way::ExitMenu:
            ClickAt(&app.x, app.win, 364, 455);
            break;
        case Way::Terminate:
            kill(pid, SIGTERM);
            break;
        case Way::Kill:
            kill(pid, SIGKILL);
            break;
        case Way::WriteFails:
            break;  // the write of 1 failed: the program ends by itself
        case Way::Unplugged:
            std::filesystem::remove(port.path);
            break;
    }
    ASSERT_TRUE(WaitForExit(&app.prog, 10000)) << "the program did not end";
    std::string output = ReadFileBytes(app.prog.output);
    std::vector<Call> calls;
    // Rereads the log at each poll and leaves the last reading in calls, which the checks below
    // use. It searches backwards for the latest successful write, since a refused one did not
    // change the data register.
    auto zeroed = [&] {
        calls = fakeport::ReadLog(port);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == "PPWDATA" && it->err.empty()) return it->value == 0;
        return false;
    };
    // After SIGKILL the guardian, sharing the claimed descriptor, writes the 0.
    EXPECT_TRUE(WaitFor(zeroed, 3000)) << "the port was left driven\n" << fakeport::Text(port);
    std::string log = fakeport::Text(port);

    // The claim in ppdev's order, then 0 before anything else.
    std::vector<std::string> first;
    for (const Call& call : calls)
        if (call.pid == pid && first.size() < 6) first.push_back(call.name);
    EXPECT_EQ(first, (std::vector<std::string>{"open", "PPEXCL", "PPCLAIM", "PPSETMODE",
                                               "PPDATADIR", "PPWDATA"}))
        << log;
    // Stops the test before the indexing below could run past the end. Those indexes count the
    // calls of all processes, not just the program's.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[3].value, 256) << "compatibility mode";
    EXPECT_EQ(calls[4].value, 0) << "data lines forward";
    EXPECT_EQ(calls[5].value, 0) << "the first value is 0";
    for (const Call& call : calls) EXPECT_TRUE(call.err.empty() || call.name == "PPWDATA") << log;

    // Every change written is in the trace, and nothing else is.
    std::vector<int> written = WrittenChanges(calls, pid);
    std::vector<int> traced = TraceValues(ReadTrace(app.prog.trace));
    if (c.way == Way::Kill) {
        // pop_back on an empty vector is undefined, hence the assertion. After SIGKILL the trace
        // holds 0, 1, 0 while the program itself wrote 0, 1, so the last entry is dropped before
        // comparing.
        ASSERT_FALSE(traced.empty());
        traced.pop_back();  // the guardian's 0, from its own process
    }
    EXPECT_EQ(written, traced) << log;
    const std::vector<int> expected =
        c.way == Way::Kill ? std::vector<int>{0, 1} : std::vector<int>{0, 1, 0};
    EXPECT_EQ(written, expected) << log;

    // The last write by the program itself, or by the guardian after SIGKILL.
    long last_writer = 0;
    // Each successful write overwrites the pid, so the last one remains.
    for (const Call& call : calls)
        if (call.name == "PPWDATA" && call.err.empty()) last_writer = call.pid;
    if (c.way == Way::Kill) {
        EXPECT_NE(last_writer, pid) << log;
    } else {
        EXPECT_EQ(last_writer, pid) << log;
    }
    // Ended by itself, the program releases the port and closes it after the 0.
    bool by_itself = c.way == Way::Esc || c.way == Way::ExitMenu || c.way == Way::WriteFails ||
                     c.way == Way::Unplugged;
    if (by_itself) {
        ASSERT_GE(calls.size(), 3u);
        std::vector<std::string> tail;
        for (const Call& call : calls)
            if (call.pid == pid) tail.push_back(call.name);
        // Leaves the program's last three calls. For open, PPEXCL, PPCLAIM, PPSETMODE, PPDATADIR,
        // PPWDATA three times, PPRELEASE and close, the first seven of ten are erased.
        tail.erase(tail.begin(), tail.end() - 3);
        EXPECT_EQ(tail, (std::vector<std::string>{"PPWDATA", "PPRELEASE", "close"})) << log;
    }
    if (c.way == Way::WriteFails) {
        EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) == 1)
            << DescribeStatus(app.prog);
        // The text in brackets is the C library's message for EIO, the errno the rule injected.
        EXPECT_TRUE(Has(output, "the port " + port.path + " stopped working (Input/output error)"))
            << output;
        EXPECT_TRUE(Has(output, "the program ends")) << output;
        EXPECT_TRUE(Has(log, "PPWDATA 1 -> EIO")) << log;
    } else if (c.way == Way::Unplugged) {
        EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) == 1)
            << DescribeStatus(app.prog);
        EXPECT_TRUE(Has(output, "the port " + port.path +
                                    " has disappeared (its device was removed); the program ends."))
            << output;
    } else if (c.way == Way::Esc || c.way == Way::ExitMenu) {
        // An end the user asked for is a success, status 0, whereas losing the port gives 1.
        // Terminate and Kill have no status check here.
        EXPECT_TRUE(WIFEXITED(app.prog.status) && WEXITSTATUS(app.prog.status) == 0)
            << DescribeStatus(app.prog) << "\n"
            << output;
    }
}

// The lambda makes each case's name the test's suffix, as in
// Ways/FakePpdevRun.DrivesThePortAndLeavesItAtZero/Esc. GoogleTest needs these names unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(Ways, FakePpdevRun, ::testing::ValuesIn(run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
