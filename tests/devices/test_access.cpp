// Both programs run as a user made for the test, against nodes the test makes with the modes and
// groups Debian gives them: permission denied names the node's own group only when joining it
// would help, says to log in again when the user was added since the login began, and explains a
// node that is root's alone. Needs root (to give the nodes their groups and to become the user);
// skipped otherwise. The programs run from copies in the test's own directory, so a build tree
// the user cannot reach (a clone under a 0700 home) changes nothing; where no private mount
// namespace can be had (a chroot), the cases that need no change to the group database still run.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/port/ptyboard.h"

namespace {

// A user of its own for the test, on a free uid, in group users. It is in no database of the
// system's: the programs run with private copies of the user and group files (see RunAs), so
// nothing outside the test's directory is changed, even when the test is killed.
struct TestUser {
    std::string name = "yolkt" + std::to_string(getpid());
    uid_t uid = 0;
    gid_t gid = 0;
    bool made = false;
    TestUser() {
        const group* users = getgrnam("users");
        if (users == nullptr) return;
        gid = users->gr_gid;
        for (uid = 61000; uid < 65000 && getpwuid(uid) != nullptr; ++uid) {
        }
        made = uid < 65000;
    }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Copies of the system's user and group files under dir with the user in them, listed in
// group_listed too when that is not empty.
void WriteDatabases(const TestUser& user, const std::string& group_listed, const std::string& dir) {
    std::ofstream(dir + "/passwd") << ReadAll("/etc/passwd") << user.name << ":x:" << user.uid
                                   << ":" << user.gid << "::/:/usr/sbin/nologin\n";
    std::istringstream lines(ReadAll("/etc/group"));
    std::ofstream out(dir + "/group");
    for (std::string line; std::getline(lines, line);) {
        if (!group_listed.empty() && line.rfind(group_listed + ":", 0) == 0)
            line += (line.back() == ':' ? "" : ",") + user.name;
        out << line << "\n";
    }
}

// The calling (forked) process in a mount namespace of its own with dir's user and group files
// over the system's; false where the system allows no such namespace.
bool UsePrivateDatabases(const std::string& passwd, const std::string& group) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
           mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

// Whether a child here can use private user and group files.
bool PrivateDatabasesWork(const std::string& dir) {
    const std::string passwd = dir + "/passwd", group = dir + "/group";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(UsePrivateDatabases(passwd, group) ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs exe with args as the user, its login's groups exactly groups, in the C locale, with the
// user and group files under dir; standard output and error together.
Outcome RunAs(const TestUser& user, const std::vector<gid_t>& groups, const std::string& exe,
              const std::vector<std::string>& args, const std::string& dir,
              bool private_databases) {
    const std::string out = dir + "/out", passwd = dir + "/passwd", group = dir + "/group";
    // Everything the child needs is made before the fork.
    std::vector<std::string> argv_text = {exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "HOME=/"};
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env_text.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
        env_text.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null_fd = open("/dev/null", O_RDONLY);
        if (fd < 0 || null_fd < 0) _exit(126);
        dup2(null_fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if ((private_databases && !UsePrivateDatabases(passwd, group)) ||
            setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 ||
            setuid(user.uid) != 0)
            _exit(126);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    Outcome r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.output = ReadAll(out);
    return r;
}

struct AccessCase {
    const char* what;
    bool parallel;      // a ppdev node, else a serial line
    const char* group;  // the node's group
    mode_t mode;
    bool in_login;  // the user's login has the group
    bool listed;    // the group database lists the user in it
    std::vector<const char*> wanted;
    std::vector<const char*> unwanted;
};

const AccessCase access_cases[] = {
    {"a serial line, the user not in dialout",
     false,
     "dialout",
     0660,
     false,
     false,
     {"permission denied", "not in group dialout", "sudo usermod -aG dialout $USER",
      "log out and in again"},
     {"group lp", "rmmod"}},
    {"a serial line, the user added to dialout since the login",
     false,
     "dialout",
     0660,
     false,
     true,
     {"permission denied", "added to group dialout", "log out and in again", "newgrp dialout"},
     {"usermod", "not in group"}},
    {"a serial line, the user in dialout",
     false,
     "dialout",
     0660,
     true,
     true,
     {"no answer from a YOLKUMAN board"},
     {"permission denied"}},
    {"a serial line that is root's alone",
     false,
     "root",
     0600,
     false,
     false,
     {"permission denied", "root's alone", "udev"},
     {"usermod", "group lp"}},
    {"a parallel port, the user not in lp",
     true,
     "lp",
     0660,
     false,
     false,
     {"permission denied", "not in group lp", "sudo usermod -aG lp $USER"},
     {"dialout"}},
    {"a parallel port, the user in lp",
     true,
     "lp",
     0660,
     true,
     true,
     {"cannot"},
     {"permission denied"}},
};

TEST(AccessAsAUser, EachProgramSaysTheNodesOwnGroupAndFix) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a user and device nodes for it; run make test as root "
                        "to try a normal user's access";
    TestUser user;
    if (!user.made) GTEST_SKIP() << "no group users or no free uid for a test user";
    // In /tmp whatever TMPDIR says: the test user must reach it, through no private parent.
    char templ[] = "/tmp/yolk-access-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    // Gone however the test ends, a skip or a failed assertion included.
    struct RemoveAtEnd {
        std::string dir;
        ~RemoveAtEnd() { std::filesystem::remove_all(dir); }
    } remove_at_end{dir};
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    WriteDatabases(user, "", dir);
    // Without them the user is in no database: only a login's groups can differ from the system's.
    const bool private_databases = PrivateDatabasesWork(dir);
    // The programs where the user can run them, whatever the build tree's parents let through.
    namespace fs = std::filesystem;
    const std::string program = dir + "/yolkuman", tool = dir + "/yolkuman-session";
    fs::copy_file(YOLK_PROGRAM, program);
    fs::copy_file(YOLK_SESSION_TOOL, tool);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    const std::string trace = dir + "/drive.trace";
    std::ofstream(trace) << "0 0\n100000 1\n200000 0\n";
    int run = 0;
    for (const AccessCase& c : access_cases) {
        const group* g = getgrnam(c.group);
        if (g == nullptr) continue;  // a system without that group
        if (c.listed && !c.in_login && !private_databases) continue;
        const gid_t node_gid = g->gr_gid;
        ptyboard::Board line;
        std::string node;
        if (c.parallel) {
            node = dir + "/parport0";
            std::filesystem::remove(node);
            if (mknod(node.c_str(), S_IFCHR | 0600, makedev(99, 0)) != 0)
                GTEST_SKIP() << "cannot make a ppdev node here";
        } else {
            ASSERT_TRUE(ptyboard::Open(&line));
            node = line.path;
        }
        ASSERT_EQ(chown(node.c_str(), 0, node_gid), 0);
        ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
        WriteDatabases(user, c.listed ? c.group : "", dir);
        std::vector<gid_t> groups = {user.gid};
        if (c.in_login) groups.push_back(node_gid);
        const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
            {program, {"--port", node}},
            {tool, {"play", "--port", node, trace}},
        };
        ++run;
        for (const auto& [exe, args] : programs) {
            Outcome r = RunAs(user, groups, exe, args, dir, private_databases);
            EXPECT_NE(r.status, 0) << c.what << ", " << exe << ": " << r.output;
            EXPECT_NE(r.output.find(node), std::string::npos) << c.what << ": " << r.output;
            for (const char* part : c.wanted)
                EXPECT_NE(r.output.find(part), std::string::npos)
                    << c.what << ", " << exe << ": \"" << part << "\" missing: " << r.output;
            for (const char* part : c.unwanted)
                EXPECT_EQ(r.output.find(part), std::string::npos)
                    << c.what << ", " << exe << ": \"" << part << "\" said: " << r.output;
        }
        ptyboard::Close(&line);
    }
    EXPECT_GT(run, 0) << "no case could run: the system has none of the groups dialout and lp";
}

}  // namespace
