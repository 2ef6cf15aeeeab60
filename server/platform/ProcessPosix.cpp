/*
 * POSIX forms of the start-up process settings, each a single libc or system call.
 */
#include "ProcessUnit.h"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

void KeepNewFilesPrivate() {
    ::umask(027);
}

bool SetProcessVariable(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string ProcessVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

void SurviveClosedOutput() {
    std::signal(SIGPIPE, SIG_IGN);
}
