#pragma once

#include <memory>
#include <string>
#include <string_view>

class TMessageHandler;
class TSysOption;
struct TModeDevices;

// Which interface the running program serves: 1 door lock, 2 police, 3 member card. Set once
// before the listener starts and only read afterwards; 0 until then.
extern int InterfaceMode;

enum : int { DoorlockInterface = 1, PoliceInterface = 2, MemberInterface = 3 };

// What the main window's Test action shows in a mode; each window front end has its own.
enum class TModeTest { DoorlockTestDialog, PoliceGuest, MemberTestDialog };

// Everything that differs between the interface modes, in one place.
struct TInterfaceModeInfo {
    int Mode;
    const char* Name;          // on the command line: doorlock, police, member
    const char* Title;         // application and window title
    const char* StartLine;     // when the listener starts
    const char* FailurePrefix; // before the reason when it cannot start
    const char* PortKey;       // the [SysOption] key of its port
    int TSysOption::*Port;
    TModeTest Test;
    // A fresh handler of the mode for one connection.
    std::unique_ptr<TMessageHandler> (*CreateHandler)();
    // Creates the mode's device in `devices`; files of a simulated device live in `folder`.
    void (*CreateDevice)(TModeDevices& devices, const std::string& folder);
};

// The mode's entry; null for a value or name that is no mode.
const TInterfaceModeInfo* FindInterfaceMode(int mode);
const TInterfaceModeInfo* FindInterfaceMode(std::string_view name);

// The mode's application and window title, e.g. "CorvelHostra门锁接口"; empty for other values.
std::string InterfaceTitle(int mode);
// The line shown when the mode's listener starts; empty for other values.
std::string ListenerStartLine(int mode);
// The line shown instead when it cannot start, with the reason; empty for other values.
std::string ListenerFailureLine(int mode, const std::string& reason);
inline constexpr const char* ListenerStopLine = "接口监听服务器已经停止。";
// The listening port of the mode from the settings; -1 for other values.
int ListenerPort(int mode, const TSysOption& options);
