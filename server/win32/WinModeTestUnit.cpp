#include "WinModeTestUnit.h"

#include "WinDoorlockTestFormUnit.h"
#include "WinMemberTestFormUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinTextUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "shell/InterfaceModeUnit.h"

namespace {

void ShowPoliceGuest(HWND mainWindow) {
    const std::optional<TGuest> guest = Police->GetGuest();
    // With no guest there is nothing to render; the operator is told so instead of an empty box.
    const std::string text = guest ? GuestToXml(*guest) : std::string("当前没有客人信息。");
    MessageBoxW(mainWindow, Wide(text).c_str(), ApplicationTitle().c_str(), MB_OK);
}

} // namespace

void ShowModeTest(HWND mainWindow) {
    const TInterfaceModeInfo* mode = FindInterfaceMode(InterfaceMode);
    if (!mode)
        return;
    switch (mode->Test) {
    case TModeTest::DoorlockTestDialog:
        if (Doorlock)
            ShowDoorlockTestForm(mainWindow);
        break;
    case TModeTest::PoliceGuest:
        if (Police)
            ShowPoliceGuest(mainWindow);
        break;
    case TModeTest::MemberTestDialog:
        if (MemberCard)
            ShowMemberTestForm(mainWindow);
        break;
    }
}
