// The unit suites built for arm64 (the scripted backend's, the real backend's pure parts, the
// session tool's) run on Debian's arm64 kernel in QEMU's arm64 board: the code the Pi's package is
// built from, on the processor it is for and a real kernel, not under a user-mode emulator. Under
// emulation they are slow, so they run at once, the longest in shards, on four processors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/kernel/guest.h"

namespace {

// The suites, as built in the arm64 test build's directory, and the shards each runs in; the real
// backend's, whose guardian tests wait on other processes, runs alone after the others.
const struct {
    const char* path;
    int shards;
    bool alone;
} Suites[] = {{"yolk_tests", 3, false},
              {"yolk_real_tests", 1, true},
              {"sessiontool/yolk_session_tests", 1, false}};
// What the guest cannot run: a shell other than busybox's (the completion is bash's) and
// localedef (the Turkish locale is built by the tests).
constexpr const char* Excluded =
    "-PortList.TheShellCompletionOffersTheListedDevices:Messages.TurkishLocale*:"
    "Messages.WithoutATranslationTheEnglishSourceStays";

struct {
    Guest guest;
    bool up = false;
    std::string missing;
    std::string error;
    std::string archive;  // the suites and their data, appended to the guest's initramfs
} s;

std::string Name(const char* path) {
    return std::filesystem::path(path).filename().string();
}

// Why the suites cannot run here, "" when they can.
std::string UnitsMissing() {
    std::string missing = Arm64TierMissing();
    if (!missing.empty()) return missing;
#ifdef YOLK_ARM64_TEST_DIR
    for (const auto& suite : Suites) {
        if (access((std::string(YOLK_ARM64_TEST_DIR "/") + suite.path).c_str(), X_OK) != 0)
            return "build the arm64 unit suites in " YOLK_ARM64_TEST_DIR " (make test does)";
    }
    return "";
#else
    return "configure with YOLK_ARM64_TEST_DIR, the arm64 unit suites' build (make test does)";
#endif
}

class KernelUnitsArm64 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s.missing = UnitsMissing();
        if (!s.missing.empty()) return;
#ifdef YOLK_ARM64_TEST_DIR
        char dir[] = "/tmp/yolk-units-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            s.error = "mkdtemp failed";
            return;
        }
        s.archive = std::string(dir) + "/units.cpio";
        // The suites read the golden pictures, the completion and the stroked font, and run the
        // session tool where it was built.
        std::string command = YOLK_KERNEL_SCRIPTS "/pack-program " + s.archive;
        for (const auto& suite : Suites)
            command += std::string(" " YOLK_ARM64_TEST_DIR "/") + suite.path;
        command += " --data " YOLK_SOURCE_DIR "/tests/golden " YOLK_SOURCE_DIR
                   "/dist/bash-completion " YOLK_ARM64_TEST_DIR
                   "/yolkuman-session /usr/share/hershey-fonts/futural.jhf";
        if (std::system(command.c_str()) != 0) {
            s.error = "pack-program failed: " + command;
            return;
        }
        GuestOptions options;
        options.machine = "virt";
        options.cpus = 4;
        options.memory_mb = 1024;
        options.extra_archive = s.archive;
        s.up = StartGuest(&s.guest, options, &s.error);
        if (!s.up) return;
        // The shards at once, then what runs alone; each leaves its status and output in /tmp.
        std::string together = "cd /tmp && ", alone;
        for (const auto& suite : Suites) {
            for (int i = 0; i < suite.shards; ++i) {
                std::string out = "/tmp/" + Name(suite.path) + "." + std::to_string(i);
                std::string one = "GTEST_TOTAL_SHARDS=" + std::to_string(suite.shards) +
                                  " GTEST_SHARD_INDEX=" + std::to_string(i) + " " +
                                  Name(suite.path) + " --gtest_brief=1 --gtest_filter=" + Excluded +
                                  " >" + out + ".out 2>&1; echo $? >" + out + ".status";
                if (suite.alone) {
                    alone += "; " + one;
                } else {
                    together += "(" + one + ") & ";
                }
            }
        }
        GuestRun r = RunInGuest(&s.guest, together + "wait" + alone, 900000);
        if (r.status != 0) {
            s.up = false;
            s.error = "the suites did not end in the guest: " + r.output;
        }
#endif
    }
    static void TearDownTestSuite() {
        StopGuest(&s.guest);
        if (!s.archive.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(s.archive).parent_path(), ec);
        }
    }
    void SetUp() override {
        if (!s.missing.empty()) GTEST_SKIP() << "kernel tier skipped: " << s.missing;
        ASSERT_TRUE(s.up) << s.error;
    }
    // Each shard of a suite passed; what a failing one said ends the message.
    static void ExpectPassed(const std::string& name) {
        int shards = 0;
        for (const auto& suite : Suites) {
            if (Name(suite.path) != name) continue;
            for (int i = 0; i < suite.shards; ++i, ++shards) {
                std::string out = "/tmp/" + name + "." + std::to_string(i);
                GuestRun r = RunInGuest(&s.guest,
                                        "cat " + out + ".status; tail -n 40 " + out + ".out; echo");
                EXPECT_EQ(r.output.substr(0, 2), "0\n") << "shard " << i << ":\n" << r.output;
                EXPECT_NE(r.output.find("[  PASSED  ]"), std::string::npos) << r.output;
            }
        }
        EXPECT_GT(shards, 0) << "no suite " << name << " was run";
    }
};

TEST_F(KernelUnitsArm64, TheScriptedBackendsSuitePasses) {
    ExpectPassed("yolk_tests");
}

TEST_F(KernelUnitsArm64, TheRealBackendsSuitePasses) {
    ExpectPassed("yolk_real_tests");
}

TEST_F(KernelUnitsArm64, TheSessionToolsSuitePasses) {
    ExpectPassed("yolk_session_tests");
}

}  // namespace
