/*
 * Keeps the table of interface modes and the lookups over it. Each Modes entry ties a mode number
 * to its command-line name, its titles and start lines, its port setting, its test kind, a handler
 * factory and a function that makes its device. Lookup by number or by name scans the table in
 * order. CreateMessageHandler and ShowModeOptionDialog act on the global InterfaceMode.
 */
#include "InterfaceUnit.h"

#include "ProgramUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/HalvaneUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "member/SimulatedMemberUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "police/SimulatedPoliceUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/SysOptionUnit.h"

#include <functional>
#include <iterator>

// Defined here, where the device classes are complete, so the unique_ptr members can delete them;
// the header only declares those classes.
TModeDevices::TModeDevices() = default;
TModeDevices::~TModeDevices() = default;

namespace {

// One instantiation per handler type gives each table entry a plain factory that makes a fresh
// handler on every call.
template <class THandler> std::unique_ptr<TMessageHandler> CreateHandler() {
    return std::make_unique<THandler>();
}

const TInterfaceModeInfo Modes[] = {
    {DoorlockInterface, "doorlock", "CorvelHostra门锁接口", "门锁接口监听服务器已经启动...",
     "门锁接口监听服务器未能启动：", "DoorlockPortNo", &TSysOption::DoorlockPortNo,
     TModeTest::DoorlockTestDialog, CreateHandler<TDoorlockMessageHandler>,
     [](TModeDevices& devices, const std::string&) {
         // The doorlock ignores the folder argument; the other modes build simulated devices on
         // it.
         devices.Doorlock = std::make_unique<THalvane>();
     }},
    {PoliceInterface, "police", "CorvelHostra公安接口", "公安接口监听服务器已经启动...",
     "公安接口监听服务器未能启动：", "PolicePortNo", &TSysOption::PolicePortNo,
     TModeTest::PoliceGuest, CreateHandler<TPoliceMessageHandler>,
     [](TModeDevices& devices, const std::string& folder) {
         devices.Police = std::make_unique<TSimulatedPolice>(folder);
     }},
    {MemberInterface, "member", "CorvelHostra会员卡接口", "会员卡接口监听服务器已经启动...",
     "会员卡接口监听服务器未能启动：", "MemberPortNo", &TSysOption::MemberPortNo,
     TModeTest::MemberTestDialog, CreateHandler<TMemberMessageHandler>,
     [](TModeDevices& devices, const std::string& folder) {
         devices.Member = std::make_unique<TSimulatedMember>(folder);
     }},
};

} // namespace

const TInterfaceModeInfo* FindInterfaceMode(int mode) {
    for (const TInterfaceModeInfo& info : Modes)
        if (info.Mode == mode)
            return &info;
    return nullptr;
}

const TInterfaceModeInfo* FindInterfaceMode(std::string_view name) {
    for (const TInterfaceModeInfo& info : Modes)
        if (name == info.Name)
            return &info;
    return nullptr;
}

std::unique_ptr<TMessageHandler> CreateMessageHandler() {
    const TInterfaceModeInfo* info = FindInterfaceMode(InterfaceMode);
    // Null when InterfaceMode matches no table entry.
    return info ? info->CreateHandler() : nullptr;
}

void ShowModeOptionDialog() {
    // The device references change only on the main thread, at start-up and shutdown, so they
    // are read here without the operations lock, which a modal dialog must not hold.
    std::function<void()> showOptionDialog;
    // Both the device and the mode must match. A doorlock device left set while the mode is police
    // falls through to the police branch.
    if (TBaseDoorlock* device = Doorlock; device && InterfaceMode == DoorlockInterface)
        showOptionDialog = [device] { device->ShowOptionDialog(); };
    else if (TBasePolice* police = Police; police && InterfaceMode == PoliceInterface)
        showOptionDialog = [police] { police->ShowOptionDialog(); };
    else if (TBaseMember* member = MemberCard; member && InterfaceMode == MemberInterface)
        showOptionDialog = [member] { member->ShowOptionDialog(); };
    if (!showOptionDialog)
        return;
    // With a serving front end the dialog is handed to it to run; without one it runs here, on the
    // calling thread.
    if (TFrontEnd* frontEnd = ServingFrontEnd())
        frontEnd->ShowDeviceOptions(showOptionDialog);
    else
        showOptionDialog();
}
