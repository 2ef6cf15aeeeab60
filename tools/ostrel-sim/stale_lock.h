// A host that dies with the port open leaves the pseudo-terminal marked exclusive (Ostrel sets
// TIOCEXCL beside its flock), and every later open by an unprivileged host would fail. The
// simulator keeps the pty alive across hosts, so it clears that mark once nobody holds the
// port's lock any more.
#pragma once

#include <string>

namespace ostrel_sim {

class StaleLockClearer {
public:
    explicit StaleLockClearer(const std::string& ptyPath);
    ~StaleLockClearer();
    StaleLockClearer(const StaleLockClearer&) = delete;
    StaleLockClearer& operator=(const StaleLockClearer&) = delete;

    // Clears the exclusive mark when it is set and no host holds the port. True when cleared.
    bool check();

private:
    int fd_ = -1;
};

} // namespace ostrel_sim
