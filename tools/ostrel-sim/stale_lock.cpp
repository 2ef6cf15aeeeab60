#include "stale_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ostrel_sim {

StaleLockClearer::StaleLockClearer(const std::string& ptyPath) {
    fd_ = ::open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

StaleLockClearer::~StaleLockClearer() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool StaleLockClearer::check() {
#ifdef TIOCGEXCL
    if (fd_ < 0)
        return false;
    int exclusive = 0;
    if (::ioctl(fd_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return false;
    // A live host holds the lock for as long as the port is open; the lock is taken only for
    // the moment of the check.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return false;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    return true;
#else
    return false;
#endif
}

} // namespace ostrel_sim
