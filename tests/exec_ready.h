// A command made ready for exec before the fork: its argument vector and environment are built
// in the parent, so the child makes system calls only. A thread of the test may hold the
// allocator's lock at the moment of the fork; a child that allocated would wait on it forever.
#pragma once
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

struct ExecReady {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;  // into args and env, each ended by nullptr
};

// args[0] is the program's path; the environment is this process's, without the names in
// unset and with the NAME=VALUE settings of set (which replace a NAME there was).
inline ExecReady PrepareExec(const std::vector<std::string>& args,
                             const std::vector<std::string>& set,
                             const std::vector<std::string>& unset = {}) {
    ExecReady r;
    r.args = args;
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool dropped = false;
        for (const std::string& name : unset) dropped = dropped || named(*e, name);
        for (const std::string& setting : set)
            dropped = dropped || named(*e, setting.substr(0, setting.find('=')));
        if (!dropped) r.env.push_back(*e);
    }
    r.env.insert(r.env.end(), set.begin(), set.end());
    for (std::string& a : r.args) r.argv.push_back(a.data());
    r.argv.push_back(nullptr);
    for (std::string& e : r.env) r.envp.push_back(e.data());
    r.envp.push_back(nullptr);
    return r;
}

// In the child: execs the command, or ends with 127.
[[noreturn]] inline void ExecPrepared(const ExecReady& r) {
    execve(r.argv[0], r.argv.data(), r.envp.data());
    _exit(127);
}
