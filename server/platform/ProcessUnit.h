#pragma once

#include <string>

// Settings of the whole process, made once at start-up before other threads exist.

// Files and folders the process creates from now on are not readable by users other than its
// owner and the owner's group (umask 027 on POSIX). Where access is inherited from the folder
// instead (Windows), nothing changes.
void KeepNewFilesPrivate();

// Sets the environment variable `name` of this process, for libraries that read it later.
// Answers whether it was set.
bool SetProcessVariable(const std::string& name, const std::string& value);

// The environment variable `name` of this process in UTF-8 (the system's wide text on Windows,
// where the C runtime's narrow copy holds the ANSI code page); empty when it is not set.
std::string ProcessVariable(const std::string& name);

// A write to standard output or to a socket whose reader has gone fails with an error instead of
// ending the process (SIGPIPE ignored on POSIX; nothing to do on Windows).
void SurviveClosedOutput();
