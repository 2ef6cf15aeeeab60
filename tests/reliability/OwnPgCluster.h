#pragma once

// A PostgreSQL cluster of the test's own (tests/support/pg-cluster.sh), for tests that crash or
// freeze the server and must not disturb the shared one. Its commits reach the disk as on a
// production server, except where the test's settings say otherwise.

#include "support/TempDir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace reliability {

class TOwnPgCluster {
public:
    // Extra lines for postgresql.conf, applied by a restart.
    explicit TOwnPgCluster(const std::string& settings = "") {
        Ok_ = Run("setup", "durable");
        if (Ok_ && !settings.empty()) {
            std::string conf = ReadFile(Folder() + "/data/postgresql.conf");
            WriteFile(Folder() + "/data/postgresql.conf", conf + "\n" + settings + "\n");
            Ok_ = Run("stop") && Run("start");
        }
    }
    ~TOwnPgCluster() {
        // A test that failed while the server was stopped still gets it removed.
        Signal(SIGCONT);
        Run("cleanup");
    }
    TOwnPgCluster(const TOwnPgCluster&) = delete;
    TOwnPgCluster& operator=(const TOwnPgCluster&) = delete;

    bool Ok() const { return Ok_; }
    std::string Url() const {
        std::string text = ReadFile(State());
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    // The server as superuser, to read its log positions.
    std::string AdminUrl() const { return "host=" + Folder() + " dbname=halvane user=postgres"; }

    // pg_ctl's immediate stop: every server process ends at once, as in a crash.
    bool Crash() const { return Pg("stop -m immediate"); }
    bool Start() const { return Run("start"); }
    // Every server process stopped or continued: the postmaster and its children, each of
    // which leads a process group of its own.
    bool Signal(int signal) const {
        const int postmaster = std::atoi(ReadFile(Folder() + "/data/postmaster.pid").c_str());
        if (postmaster <= 0 || ::kill(postmaster, signal) != 0)
            return false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string stat = ReadFile(entry.path().string() + "/stat");
            // pid (comm) state ppid ...
            const size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == postmaster)
                ::kill(std::atoi(entry.path().filename().c_str()), signal);
        }
        return true;
    }

private:
    std::string State() const { return Dir_.File("state"); }
    std::string Folder() const {
        std::string text = ReadFile(State() + ".folder");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    bool Run(const std::string& command, const std::string& extra = "") const {
        const std::string line = std::string("'") + HALVANE_PG_SCRIPT + "' " + command + " '" +
                                 State() + "' " + extra + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    bool Pg(const std::string& args) const {
        const std::string ctl = "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/pg_ctl";
        const std::string owner = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
        const std::string line =
            owner + ctl + " -D '" + Folder() + "/data' -w -t 60 " + args + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }

    TTempDir Dir_;
    bool Ok_ = false;
};

} // namespace reliability
