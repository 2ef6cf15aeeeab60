// Whether the host set the line up as the device expects. A real device on a line at another
// rate or framing receives garbage and answers nothing; so does the simulator, and it says why.
#pragma once

#include <string>

namespace ostrel_sim {

class LineCheck {
public:
    LineCheck(const std::string& ptyPath, int baud, int stopBits);
    ~LineCheck();
    LineCheck(const LineCheck&) = delete;
    LineCheck& operator=(const LineCheck&) = delete;

    // Empty when the host's line matches; otherwise what differs.
    std::string mismatch() const;

private:
    int fd_ = -1;
    int baud_;
    int stopBits_;
};

} // namespace ostrel_sim
