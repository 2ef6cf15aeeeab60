#include "line_check.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel_sim {
namespace {

int baudOf(speed_t s) {
    switch (s) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

} // namespace

LineCheck::LineCheck(const std::string& ptyPath, int baud, int stopBits)
    : baud_(baud), stopBits_(stopBits) {
    fd_ = ::open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

LineCheck::~LineCheck() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string LineCheck::mismatch() const {
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
        return {};
    // A pseudo-terminal keeps the rate and the stop bits the host asked for; it shows 8 data
    // bits without parity whatever was asked, so those cannot be told.
    const int baud = baudOf(::cfgetispeed(&t));
    const int stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    if (baud == baud_ && stopBits == stopBits_)
        return {};
    return "the host's line is at " + (baud > 0 ? std::to_string(baud) : std::string("another")) +
           " baud with " + std::to_string(stopBits) + " stop bit(s), the device's at " +
           std::to_string(baud_) + " baud with " + std::to_string(stopBits_) +
           ": no answer (did the host open the port for another device?)";
}

} // namespace ostrel_sim
