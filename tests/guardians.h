// The program's guardians as a user finds them: processes by their name in /proc.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Process ids of the guardians (processes named yolk-guardian) that hold `device` open.
inline std::vector<pid_t> GuardiansHolding(const std::string& device) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* d = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(d->d_name));
        if (pid <= 0) continue;
        const std::string dir = "/proc/" + std::string(d->d_name);
        char comm[32] = {};
        int fd = open((dir + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n = read(fd, comm, sizeof comm - 1);
        close(fd);
        if (n <= 0 || std::string(comm) != "yolk-guardian\n") continue;
        DIR* fds = opendir((dir + "/fd").c_str());
        if (fds == nullptr) continue;
        while (dirent* f = readdir(fds)) {
            char target[256];
            n = readlink((dir + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == device) {
                pids.push_back(pid);
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return pids;
}
