// The real ostrel-sim program, started as a host developer would: its pseudo-terminal's path is
// read from the first line of its standard output, and port 1 of Ostrel is pointed at it.
#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ostrel_test {

class SimProcess {
public:
    // Starts ostrel-sim in folder with the given arguments; stderr goes to folder/sim.log.
    SimProcess(const std::string& folder, std::vector<std::string> args) : folder_(folder) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, logPath().c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        args.insert(args.begin(), OSTREL_SIM_BIN);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, OSTREL_SIM_BIN, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start ostrel-sim");
        }
        out_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The first line of standard output, without its newline; empty when none came in time.
    std::string firstLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char c = 0;
            if (::read(out_, &c, 1) != 1)
                return {};
            line += c;
        }
        line.pop_back();
        return line;
    }

    // Bytes on standard output after the first line, up to now.
    std::string moreOutput() {
        std::string more;
        pollfd p{out_, POLLIN, 0};
        char buf[256];
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            more.append(buf, static_cast<std::size_t>(n));
        }
        return more;
    }

    void signal(int s) { ::kill(pid_, s); }

    // The exit status, 128 + signal for a killed program, -1 when it does not end in time.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    std::string log() const { return ReadFile(logPath()); }
    std::string logPath() const { return folder_ + "/sim.log"; }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

} // namespace ostrel_test
