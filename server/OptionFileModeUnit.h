#pragma once

#include <optional>
#include <string>

// Option.ini may hold the administrator password ([SysOption] Password) and the shared store's
// password (inside [DoorlockOption] DatabaseUrl). An editor, or a copy made as root, easily
// leaves it readable by every local user.
//
// When the file at `path` holds either password and others may read it, its mode becomes 0600;
// the answer is then the line to log. Nothing when there was nothing to do (no file, no password,
// or others may not read it). Throws TConfigError naming the file and its mode when the program
// cannot change the mode (it neither owns the file nor may change it otherwise).
std::optional<std::string> ProtectOptionFile(const std::string& path);
