#pragma once

#include <stdexcept>

// A setting, a settings file or a program folder the program must not start with: guessing a
// default there could open the port to everyone or serve without a log or a store. The text names
// the file, the key and the problem.
class TConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exit status of a start refused for its configuration (EX_CONFIG of sysexits.h): the service
// unit does not restart on it, since a restart cannot mend a setting.
inline constexpr int ConfigErrorExitStatus = 78;
