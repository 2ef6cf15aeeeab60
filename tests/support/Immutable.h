#pragma once

#include <cstdlib>
#include <string>

// The tests run as root in CI, for whom file modes stop nothing; the immutable attribute stops
// root too, where the file system has it. Answers whether the change took.
inline bool SetImmutable(const std::string& path, bool on) {
    const std::string command =
        std::string("chattr ") + (on ? "+i" : "-i") + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}
