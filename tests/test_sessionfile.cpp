// The session file's bytes, its creation and erasure rules, its lock, its safe name and
// BinaryText.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/scripted/script.h"
#include "portlog/sessionfile.h"
#include "tests/harness/scenario.h"
#include "tests/harness/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string Header =
    "Created time of this file: 12/21/2001 ,  9:5:7\r\n"
    "\r\n"
    "               TIME   PORT        BIN   DEC \r\n";

// Each test runs in a fresh, empty current directory; a recording still open is stopped.
class SessionFile : public ScratchDirTest {
  protected:
    void TearDown() override {
        StopSessionFile();
        ScratchDirTest::TearDown();
    }
};

TEST_F(SessionFile, ShortRecordingByteForByte) {
    AppendSessionRow("9#5#7#21.#12", "", "378h", "00000000", "0");
    ScriptAdvanceUs(3000000);  // later rows must not restamp the file
    AppendSessionRow("9#5#7#21.#12", "    2.5", "378h", "00000100", "4");
    AppendSessionRow("9#5#7#21.#12", "   12.0", "378h", "00000000", "0");
    AppendSessionRow("9#5#7#21.#12", "    0.3", "378h", "11111111", "255");
    AppendSessionRow("9#5#7#21.#12", "86399.9", "378h", "00001000", "8");
    EXPECT_EQ(ReadBytes("9#5#7#21.#12"),
              Header +
                  "                2.5 \xB3 378h \xB3 00000100 \xB3 4\r\n"
                  "               12.0 \xB3 378h \xB3 00000000 \xB3 0\r\n"
                  "                0.3 \xB3 378h \xB3 11111111 \xB3 255\r\n"
                  "            86399.9 \xB3 378h \xB3 00001000 \xB3 8\r\n");
}

TEST_F(SessionFile, CreationLineUsesPlainNumbers) {
    ScriptSetStartTime({2001, 7, 3, 14, 30, 45, 99});
    AppendSessionRow("stamp", "", "378h", "00000000", "0");
    EXPECT_EQ(ReadBytes("stamp"),
              "Created time of this file: 7/3/2001 ,  14:30:45\r\n\r\n"
              "               TIME   PORT        BIN   DEC \r\n");
}

TEST_F(SessionFile, EmptyTimeOnAMissingFileWritesTheHeaderOnly) {
    AppendSessionRow("kayit", "", "378h", "00000001", "1");
    EXPECT_EQ(ReadBytes("kayit"), Header);
    AppendSessionRow("kayit", "", "378h", "00000001", "1");
    EXPECT_EQ(ReadBytes("kayit"), Header);
}

TEST_F(SessionFile, ExistingFileIsAppendedToNeverTruncatedNorReheaded) {
    WriteBytes("kayit", "earlier\r\n");
    AppendSessionRow("kayit", "    1.0", "378h", "00000010", "2");
    EXPECT_EQ(ReadBytes("kayit"),
              "earlier\r\n                1.0 \xB3 378h \xB3 00000010 \xB3 2\r\n");
}

TEST_F(SessionFile, NameStaysInTheCurrentDirectory) {
    // The run's directory inside the scratch one, so a name that reached out would land where
    // this test looks.
    fs::create_directory("run");
    fs::current_path("run");
    std::string absolute = (dir / "x").string(), absolute_file = absolute;
    std::replace(absolute_file.begin(), absolute_file.end(), '/', '_');
    struct Case {
        std::string typed;
        std::string file;
    };
    const Case cases[] = {
        {"14#30#45.#3#", "14#30#45.#3#"},
        {"sub/x", "sub_x"},
        {absolute, absolute_file},
        {"../up", ".._up"},
        {".", "_."},
        {"..", "_.."},
        {"", "_"},
        {"\x9eo\x9f \x98z", "\xc5\x9eo\xc5\x9f \xc4\xb0z"},  // "Şoş İz", typed in code page 857
    };
    fs::create_directory("sub");
    for (const Case& c : cases) {
        AppendSessionRow(c.typed, "    1.0", "378h", "00000001", "1");
        EXPECT_TRUE(fs::is_regular_file(c.file)) << c.typed;
        EXPECT_NE(ReadBytes(c.file).find("1.0 \xB3 378h"), std::string::npos) << c.typed;
    }
    EXPECT_TRUE(fs::is_empty("sub"));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), fs::directory_iterator()),
              std::vector<fs::path>{dir / "run"});

    // Erasing goes by the same name: the file in the subdirectory is not touched.
    WriteBytes("sub/x", "keep");
    ASSERT_TRUE(StartSessionFile("sub/x"));
    StopSessionFile();
    EXPECT_FALSE(fs::exists("sub_x"));
    EXPECT_EQ(ReadBytes("sub/x"), "keep");
}

TEST_F(SessionFile, StartingErasesOnlyAnEarlierRecordingOfThatName) {
    WriteBytes("kayit", Header + "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n");
    WriteBytes("other", "stays\r\n");
    ASSERT_TRUE(StartSessionFile("kayit"));
    EXPECT_EQ(ReadBytes("kayit"), "");  // made empty and held until the first row
    StopSessionFile();
    EXPECT_FALSE(fs::exists("kayit")) << "a recording that wrote nothing leaves no file";
    ASSERT_TRUE(StartSessionFile("missing"));  // nothing there: nothing is erased
    StopSessionFile();
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"other"}));
    EXPECT_EQ(ReadBytes("other"), "stays\r\n");

    // A new recording after the erasure starts a fresh file with its header.
    WriteBytes("kayit", Header);
    ASSERT_TRUE(StartSessionFile("kayit"));
    AppendSessionRow("kayit", "    0.5", "378h", "00000100", "4");
    StopSessionFile();
    EXPECT_EQ(ReadBytes("kayit"),
              Header + "                0.5 \xB3 378h \xB3 00000100 \xB3 4\r\n");
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"kayit", "other"}));
}

// What is not a plain file is never erased, followed or waited on: starting ends the program as
// a failed open does, and the thing stays as it was.
TEST_F(SessionFile, StartingOnSomethingElseThanAPlainFileEndsTheProgram) {
    enum Kind { Directory, LinkToAFile, DanglingLink, Pipe };
    struct Case {
        const char* name;
        Kind kind;
        int error;
        const char* what;  // what the refusal says stands there
    };
    const Case cases[] = {
        {"directory", Directory, EISDIR, "a directory"},
        {"link to a file", LinkToAFile, ELOOP, "a symbolic link"},
        {"dangling link", DanglingLink, ELOOP, "a symbolic link"},
        {"named pipe, nobody at the other end", Pipe, ENXIO, "a named pipe"},
    };
    WriteBytes("target", "precious\n");
    for (const Case& c : cases) {
        if (c.kind == Directory) fs::create_directory("kayit");
        if (c.kind == LinkToAFile) fs::create_symlink("target", "kayit");
        if (c.kind == DanglingLink) fs::create_symlink("nowhere", "kayit");
        if (c.kind == Pipe) {
            ASSERT_EQ(mkfifo("kayit", 0644), 0);
        }
        // The report goes to the console: its transcript is put on the death test's standard
        // error, which is matched, as the program ends.
        EXPECT_EXIT(
            {
                std::atexit([] { std::fputs(ScriptTranscript().c_str(), stderr); });
                StartSessionFile("kayit");
            },
            ::testing::ExitedWithCode(c.error),
            "\"kayit\" is " + std::string(c.what) +
                ", not a session file; nothing was written \\(error " + std::to_string(c.error) +
                "\\)")
            << c.name;
        const fs::file_status st = fs::symlink_status("kayit");
        EXPECT_EQ(st.type(), c.kind == Directory ? fs::file_type::directory
                             : c.kind == Pipe    ? fs::file_type::fifo
                                                 : fs::file_type::symlink)
            << c.name;
        EXPECT_EQ(ReadBytes("target"), "precious\n") << c.name;
        EXPECT_EQ(DirectoryNames().size(), 2u) << c.name;  // no backup, no file made beside it
        fs::remove("kayit");
    }
}

// Another program's file of the session's name is kept under the first free numbered backup
// name; names already taken, whatever they are, are never replaced.
TEST_F(SessionFile, AFileNotARecordingIsKeptUnderTheFirstFreeBackupName) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> taken;  // backup names already there (the first as a link)
        const char* kept_as;
    };
    const Case cases[] = {
        {"the user's notes", "my notes\n", {}, "notes.~1~"},
        {"an empty file", "", {}, "notes.~1~"},
        {"a cut first line", "Created time of th", {}, "notes.~1~"},
        {"a near miss", "created time of this file: 1/1/2001 ,  0:0:0\r\n", {}, "notes.~1~"},
        {"two backups there", "third\n", {"notes.~1~", "notes.~2~"}, "notes.~3~"},
        {"a gap", "second\n", {"notes.~1~", "notes.~3~"}, "notes.~2~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : DirectoryNames()) fs::remove_all(name);
        WriteBytes("notes", c.bytes);
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            if (i == 0) {
                fs::create_symlink("elsewhere", c.taken[i]);
            } else {
                WriteBytes(c.taken[i], "backup " + std::to_string(i));
            }
        }
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(StartSessionFile("notes"));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "yolkuman: \"notes\" is not a recording of this program; it is kept as \"" +
                            std::string(c.kept_as) + "\"\n");
        EXPECT_EQ(ReadBytes(c.kept_as), c.bytes);
        for (std::size_t i = 1; i < c.taken.size(); ++i)
            EXPECT_EQ(ReadBytes(c.taken[i]), "backup " + std::to_string(i));
        if (!c.taken.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.taken[0]));
        }
        EXPECT_FALSE(fs::exists("elsewhere"));
        // The recording starts as always: a fresh file with its header and rows.
        AppendSessionRow("notes", "    1.0", "378h", "00000001", "1");
        StopSessionFile();
        EXPECT_EQ(ReadBytes("notes"),
                  Header + "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n");
        EXPECT_EQ(DirectoryNames().size(), c.taken.size() + 2);
    }
}

// Makes renameat2 fail with EINVAL in this process, as on a file system that lacks it.
bool RefuseRenameat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Without the no-replace rename, a new link and the old name's removal do the same: the first
// free name, nothing replaced.
TEST_F(SessionFile, WithoutTheNoReplaceRenameTheBackupIsLinkedInstead) {
    WriteBytes("notes", "my notes\n");
    WriteBytes("notes.~1~", "older\n");
    EXPECT_EXIT(
        {
            if (!RefuseRenameat2()) std::exit(2);
            if (renameat2(AT_FDCWD, "notes", AT_FDCWD, "x", RENAME_NOREPLACE) == 0 ||
                errno != EINVAL)
                std::exit(3);
            std::exit(StartSessionFile("notes") ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "kept as \"notes.~2~\"");
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"notes", "notes.~1~", "notes.~2~"}));
    EXPECT_EQ(ReadBytes("notes.~1~"), "older\n");
    EXPECT_EQ(ReadBytes("notes.~2~"), "my notes\n");
    EXPECT_EQ(fs::hard_link_count("notes.~2~"), 1u);
}

// Read-only is what the mode says, for every user: run as root, with every capability, a file
// without a write bit is neither erased nor kept aside nor written, and the first row ends the
// program with the permission error. Recordings and other files alike.
TEST_F(SessionFile, AReadOnlyFileIsLeftAloneAndItsFirstRowEndsTheProgram) {
    const std::string recording = Header + "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n";
    for (const std::string& bytes : {recording, std::string("my notes\n"), std::string()}) {
        SCOPED_TRACE(bytes);
        WriteBytes("kayit", bytes);
        ASSERT_EQ(chmod("kayit", 0444), 0);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(StartSessionFile("kayit"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadBytes("kayit"), bytes);
        EXPECT_EXIT(AppendSessionRow("kayit", "    2.0", "378h", "00000010", "2"),
                    ::testing::ExitedWithCode(EACCES), "");
        StopSessionFile();
        EXPECT_EQ(ReadBytes("kayit"), bytes);
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"kayit"});
        fs::remove("kayit");
    }
}

// While a copy records, its file is locked: a second copy neither erases nor appends, and says
// so; once the first stops, the name is free again.
TEST_F(SessionFile, ARecordingHoldsItsFileAgainstASecondCopy) {
    const auto locked_elsewhere = [](const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        const bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) close(fd);
        return taken;
    };
    ASSERT_TRUE(StartSessionFile("kayit"));
    EXPECT_TRUE(locked_elsewhere("kayit")) << "locked from the start, before any row";
    AppendSessionRow("kayit", "    1.0", "378h", "00000001", "1");
    EXPECT_TRUE(locked_elsewhere("kayit"));
    // Removed while recording: the file made again for the next row takes the lock over.
    fs::remove("kayit");
    AppendSessionRow("kayit", "    2.0", "378h", "00000010", "2");
    EXPECT_TRUE(locked_elsewhere("kayit"));
    StopSessionFile();
    EXPECT_FALSE(locked_elsewhere("kayit"));
    const std::string recorded = ReadBytes("kayit");
    EXPECT_EQ(recorded, Header + "                2.0 \xB3 378h \xB3 00000010 \xB3 2\r\n");

    // The other copy: a lock held through a description of its own.
    const int other = open("kayit", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(StartSessionFile("kayit"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "yolkuman: \"kayit\" is being recorded by another copy of this program; "
              "recording not started\n");
    EXPECT_EQ(ReadBytes("kayit"), recorded);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"kayit"});
    close(other);
    ASSERT_TRUE(StartSessionFile("kayit"));
    EXPECT_EQ(ReadBytes("kayit"), "");
}

// While a recording runs, its rows go only into the file it made: a file put under its name (a
// hard link to a file elsewhere, a file moved in) or a second name given to the recording ends
// the program as a failed open does, and no other file receives a byte.
TEST_F(SessionFile, AFileSwappedInDuringARecordingReceivesNothing) {
    enum Swap { Nothing, LinkedIn, MovedIn, SecondName };
    struct Case {
        const char* name;
        Swap swap;
        std::string other;  // the other directory's file, before
    };
    const Case cases[] = {
        {"nothing swapped: the row is appended", Nothing, ""},
        {"a hard link to a document elsewhere", LinkedIn, "my document\n"},
        {"a hard link to an empty file elsewhere", LinkedIn, ""},
        {"a file moved in over it", MovedIn, "moved in\n"},
        {"the recording linked from elsewhere", SecondName, ""},
    };
    const std::string first_row = "                1.0 \xB3 378h \xB3 00000001 \xB3 1\r\n";
    const std::string second_row = "                2.0 \xB3 378h \xB3 00000010 \xB3 2\r\n";
    fs::create_directory("b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StartSessionFile("kayit"));
        AppendSessionRow("kayit", "    1.0", "378h", "00000001", "1");
        const std::string recorded = ReadBytes("kayit");
        ASSERT_EQ(recorded.substr(recorded.size() - first_row.size()), first_row);
        if (c.swap == LinkedIn || c.swap == MovedIn) WriteBytes("b/doc", c.other);
        if (c.swap == LinkedIn) {
            fs::remove("kayit");
            fs::create_hard_link("b/doc", "kayit");
        }
        if (c.swap == MovedIn) fs::rename("b/doc", "kayit");
        if (c.swap == SecondName) fs::create_hard_link("kayit", "b/doc");

        if (c.swap == Nothing) {
            AppendSessionRow("kayit", "    2.0", "378h", "00000010", "2");
            EXPECT_EQ(ReadBytes("kayit"), recorded + second_row);
        } else {
            EXPECT_EXIT(AppendSessionRow("kayit", "    2.0", "378h", "00000010", "2"),
                        ::testing::ExitedWithCode(EEXIST), "");
            const std::string left = c.swap == SecondName ? recorded : c.other;
            EXPECT_EQ(ReadBytes("kayit"), left);
            if (c.swap != MovedIn) {
                EXPECT_EQ(ReadBytes("b/doc"), left);
            }
        }
        StopSessionFile();
        fs::remove("kayit");
        fs::remove("b/doc");
    }
}

// A recording stopped before its first row removes the empty file it made, and only that file:
// another one moved in under its name meanwhile (empty too, on the same file system, so only
// its inode tells them apart) is kept.
TEST_F(SessionFile, StoppingAnEmptyRecordingRemovesOnlyTheFileItMade) {
    ASSERT_TRUE(StartSessionFile("kayit"));
    ASSERT_TRUE(fs::exists("kayit"));
    StopSessionFile();
    EXPECT_FALSE(fs::exists("kayit"));

    ASSERT_TRUE(StartSessionFile("kayit"));
    WriteBytes("other", "");
    fs::rename("other", "kayit");
    StopSessionFile();
    EXPECT_TRUE(fs::exists("kayit")) << "another file of the name was removed";
}

TEST_F(SessionFile, AnUnopenableNameEndsTheProgramWithItsErrorNumber) {
    // A directory of the session name cannot be opened for writing, even with every privilege.
    fs::create_directory("kayit");
    EXPECT_EXIT(AppendSessionRow("kayit", "    1.0", "378h", "00000001", "1"),
                ::testing::ExitedWithCode(EISDIR), "");
}

TEST(BinaryText, EightSixteenOrThirtyTwoDigits) {
    struct Case {
        int32_t v;
        const char* expected;
    };
    const Case cases[] = {
        {0, "00000000"},
        {4, "00000100"},
        {255, "11111111"},
        {-1, "11111111"},
        {-128, "10000000"},
        {-129, "1111111101111111"},
        {256, "0000000100000000"},
        {32767, "0111111111111111"},
        {-32768, "1000000000000000"},
        {32768, "00000000000000001000000000000000"},
        {65536, "00000000000000010000000000000000"},
        {-32769, "11111111111111110111111111111111"},
        {INT32_MIN, "10000000000000000000000000000000"},
        {INT32_MAX, "01111111111111111111111111111111"},
    };
    for (const Case& c : cases) EXPECT_EQ(BinaryText(c.v), c.expected) << c.v;
}

}  // namespace

// Recording through the whole program: the menu's KAYDET/DURDUR item, the arrows, the file.
namespace {

struct FileRow {
    double held_s;
    std::string bin, dec;
};

// The data rows after the three header lines; fails the test on a malformed line.
std::vector<FileRow> DataRows(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF: " << bytes.substr(at);
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    std::vector<FileRow> rows;
    if (lines.size() < 3) {
        ADD_FAILURE() << "no header in " << bytes;
        return rows;
    }
    EXPECT_EQ(lines[0].rfind("Created time of this file: 12/21/2001 ,  9:5:", 0), 0u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "               TIME   PORT        BIN   DEC ");
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.size() < 41 || l.size() > 43 || l.compare(0, 12, std::string(12, ' ')) != 0 ||
            l.compare(19, 10, " \xB3 378h \xB3 ") != 0 || l.compare(37, 3, " \xB3 ") != 0) {
            ADD_FAILURE() << "malformed row: " << l;
            continue;
        }
        rows.push_back({std::stod(l.substr(12, 7)), l.substr(29, 8), l.substr(40)});
    }
    return rows;
}

// A click on the menu's KAYDET/DURDUR item at at_ms, the mouse then moved off the bar.
void ClickRecord(Scenario* s, uint32_t at_ms) {
    s->mouse.push_back({at_ms, 150, 455, 0});
    s->mouse.push_back({at_ms + 50, 150, 455, 1});
    s->mouse.push_back({at_ms + 150, 150, 455, 0});
    s->mouse.push_back({at_ms + 250, 30, 300, 0});
}

void Tap(Scenario* s, PcKey key, uint32_t press_ms, uint32_t release_ms) {
    s->keys.push_back({press_ms, key, KeyPress, true, 0});
    s->keys.push_back({release_ms, key, KeyRelease, true, 0});
}

TEST(SessionRecording, EveryNewRowOfTheTableGoesToTheFile) {
    Scenario s;
    s.console_input = "H\nkayit\n";
    ClickRecord(&s, 100);
    Tap(&s, Key_Up, 1000, 1600);
    Tap(&s, Key_Left, 2000, 2300);
    s.end_ms = 3000;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    const std::vector<FileRow> rows = DataRows(r.ReadFile("kayit"));
    ASSERT_EQ(rows.size(), 4u) << r.ReadFile("kayit");
    const FileRow expected[] = {{1.0, "00000001", "1"},
                                {0.55, "00000000", "0"},
                                {0.4, "00000100", "4"},
                                {0.25, "00000000", "0"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].bin, expected[i].bin) << i;
        EXPECT_EQ(rows[i].dec, expected[i].dec) << i;
        EXPECT_NEAR(rows[i].held_s, expected[i].held_s, 0.15) << i;
    }
}

TEST(SessionRecording, StartingAgainKeepsOnlyTheSecondRecording) {
    Scenario s;
    s.console_input = "H\nkayit\n";
    ClickRecord(&s, 100);
    Tap(&s, Key_Up, 600, 800);
    ClickRecord(&s, 1200);  // stop
    ClickRecord(&s, 1800);  // start again: the earlier file is erased
    Tap(&s, Key_Down, 2400, 2600);
    s.end_ms = 3200;
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    const std::vector<FileRow> rows = DataRows(r.ReadFile("kayit"));
    ASSERT_EQ(rows.size(), 2u) << r.ReadFile("kayit");
    EXPECT_EQ(rows[0].dec, "2");
    EXPECT_EQ(rows[1].dec, "0");
}

TEST(SessionRecording, NameWithASlashStaysInTheRunDirectory) {
    Scenario s;
    s.console_input = "H\nab/cd\n";
    ClickRecord(&s, 100);
    Tap(&s, Key_Right, 600, 800);
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_EQ(r.files, (std::vector<std::string>{"ab_cd"}));
    EXPECT_EQ(DataRows(r.ReadFile("ab_cd")).size(), 2u);
}

TEST(SessionRecording, AFileThatCannotBeWrittenEndsTheProgram) {
    struct Case {
        const char* name;
        std::vector<ScenarioFile> files;
        bool read_only_dir;
        int64_t fsize_limit;
        int error;
        const char* left_behind;              // the file's bytes after the run; nullptr: no file
        bool keep_file_capabilities = false;  // as root: the mode alone makes it read-only
    };
    const Case cases[] = {
        {"read-only file", {{"kayit", "earlier\r\n", true}}, false, -1, EACCES, "earlier\r\n"},
        {"read-only file, every capability kept",
         {{"kayit", "earlier\r\n", true}},
         false,
         -1,
         EACCES,
         "earlier\r\n",
         true},
        {"read-only earlier recording, every capability kept",
         {{"kayit", Header, true}},
         false,
         -1,
         EACCES,
         Header.c_str(),
         true},
        {"read-only directory", {}, true, -1, EACCES, nullptr},
        {"no room for the header", {}, false, 0, EFBIG, ""},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.console_input = "H\nkayit\n";
        s.files = c.files;
        s.read_only_dir = c.read_only_dir;
        s.fsize_limit = c.fsize_limit;
        s.keep_file_capabilities = c.keep_file_capabilities;
        ClickRecord(&s, 100);
        Tap(&s, Key_Up, 600, 800);
        const ScenarioResult r = RunScenario(s);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_FALSE(r.stopped_at_end) << c.name;
        EXPECT_EQ(r.exit_status, c.error) << c.name << "\n" << r.output;
        ASSERT_FALSE(r.port_trace.empty()) << c.name;
        EXPECT_EQ(r.port_trace.back().value, 0) << c.name;
        EXPECT_TRUE(r.display_closed) << c.name;
        EXPECT_NE(r.transcript.find("\"kayit\": " + std::string(std::strerror(c.error))),
                  std::string::npos)
            << c.name << "\n"
            << r.transcript;
        EXPECT_EQ(r.HasFile("kayit"), c.left_behind != nullptr) << c.name;
        if (c.left_behind) {
            EXPECT_EQ(r.ReadFile("kayit"), c.left_behind) << c.name;
        }
    }
}

// Another program's file under the session's name is kept aside, never erased nor written.
TEST(SessionRecording, AnotherProgramsFileOfTheNameIsKeptAsABackup) {
    Scenario s;
    s.console_input = "H\nnotes.txt\n";
    s.files = {{"notes.txt", "my notes\n"}, {"notes.txt.~1~", "older notes\n"}};
    ClickRecord(&s, 100);
    Tap(&s, Key_Up, 600, 800);
    const ScenarioResult r = RunScenario(s);
    ASSERT_TRUE(r.stopped_at_end) << r.output;
    EXPECT_EQ(r.files, (std::vector<std::string>{"notes.txt", "notes.txt.~1~", "notes.txt.~2~"}));
    EXPECT_EQ(r.ReadFile("notes.txt.~1~"), "older notes\n");
    EXPECT_EQ(r.ReadFile("notes.txt.~2~"), "my notes\n");
    EXPECT_EQ(DataRows(r.ReadFile("notes.txt")).size(), 2u) << r.ReadFile("notes.txt");
    EXPECT_NE(r.output.find("yolkuman: \"notes.txt\" is not a recording of this program; it is "
                            "kept as \"notes.txt.~2~\"\n"),
              std::string::npos)
        << r.output;
}

// Control bytes typed in the session name reach the terminal escaped, in the notes and in the
// error report alike: the name cannot clear the screen nor retitle the terminal.
TEST(SessionRecording, ControlBytesOfTheNameAreShownEscaped) {
    const std::string name = "k\x1b[2J\x07";
    const std::string shown = "\"k\\x1B[2J\\x07";
    Scenario s;
    s.console_input = "H\n" + name + "\n";
    s.files = {{name, "my notes\n"}};
    ClickRecord(&s, 100);
    Tap(&s, Key_Up, 600, 800);
    s.keys.push_back({1200, Key_Esc, KeyPress, true, 0});
    const ScenarioResult r = RunScenario(s);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find(shown + "\" is not a recording of this program; it is kept as " +
                            shown + ".~1~\""),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("session file " + shown + "\" written: 2 rows"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find_first_of("\x1b\x07"), std::string::npos) << r.output;
    EXPECT_EQ(DataRows(r.ReadFile(name)).size(), 2u);

    Scenario failing;
    failing.console_input = s.console_input;
    failing.read_only_dir = true;
    ClickRecord(&failing, 100);
    Tap(&failing, Key_Up, 600, 800);
    const ScenarioResult f = RunScenario(failing);
    EXPECT_EQ(f.exit_status, EACCES) << f.output;
    EXPECT_NE(f.transcript.find("session file " + shown + "\": "), std::string::npos)
        << f.transcript;
    EXPECT_EQ(f.transcript.find_first_of("\x1b\x07"), std::string::npos) << f.transcript;
}

// The orderly end of a run that recorded names the file and the rows it holds.
TEST(SessionRecording, TheEndOfTheRunSaysWhatWasRecorded) {
    struct Case {
        const char* name;
        std::vector<uint32_t> record_clicks;  // KAYDET/DURDUR, at these times
        bool num_lock;     // off (the arrows following it): a release writes no row for 0
        const char* said;  // the line expected, nullptr: none
    };
    const Case cases[] = {
        {"four rows", {100}, true, "session file \"kayit\" written: 4 rows"},
        {"one row", {1500}, false, "session file \"kayit\" written: 1 row"},  // Left's 4 alone
        {"the second recording only",
         {100, 1400, 1700},
         true,
         "session file \"kayit\" written: 2 rows"},
        {"stopped before any row", {100, 400}, true, nullptr},
        {"never recorded", {}, true, nullptr},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.console_input = "H\nkayit\n";
        s.follow_num_lock = true;
        for (uint32_t t : c.record_clicks) ClickRecord(&s, t);
        s.keys = {{1000, Key_Up, KeyPress, c.num_lock, 0},
                  {1200, Key_Up, KeyRelease, c.num_lock, 0},
                  {2000, Key_Left, KeyPress, c.num_lock, 0},
                  {2300, Key_Left, KeyRelease, c.num_lock, 0},
                  {2600, Key_Esc, KeyPress, c.num_lock, 0}};
        const ScenarioResult r = RunScenario(s);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exit_status, 0) << c.name << "\n" << r.output;
        const std::size_t at = r.output.find("written:");
        if (c.said == nullptr) {
            EXPECT_EQ(at, std::string::npos) << c.name << "\n" << r.output;
            EXPECT_FALSE(r.HasFile("kayit")) << c.name;
            continue;
        }
        EXPECT_NE(r.output.find("yolkuman: " + std::string(c.said) + "\n"), std::string::npos)
            << c.name << "\n"
            << r.output;
        EXPECT_EQ(r.output.find("written:", at + 1), std::string::npos) << c.name;
        const std::size_t rows = DataRows(r.ReadFile("kayit")).size();
        EXPECT_NE(std::string(c.said).find(": " + std::to_string(rows) + " row"), std::string::npos)
            << c.name << ": the file holds " << rows;
    }
}

}  // namespace
