/*
 * Opens the test that the running interface mode names, but only when that mode's device object
 * exists.
 */
#include "WinModeTestUnit.h"

#include "WinDoorlockTestFormUnit.h"
#include "WinMemberTestFormUnit.h"
#include "WinMessageBoxUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceTestUnit.h"
#include "shell/InterfaceModeUnit.h"

void ShowModeTest(HWND mainWindow) {
    const TInterfaceModeInfo* mode = FindInterfaceMode(InterfaceMode);
    // An unknown mode shows nothing; so does a mode whose device is not set, and the operator gets
    // no message either way.
    if (!mode)
        return;
    switch (mode->Test) {
    case TModeTest::DoorlockTestDialog:
        if (Doorlock)
            ShowDoorlockTestForm(mainWindow);
        break;
    case TModeTest::PoliceGuest:
        if (Police)
            ShowDialogOutcome(mainWindow, PoliceTestGuest());
        break;
    case TModeTest::MemberTestDialog:
        if (MemberCard)
            ShowMemberTestForm(mainWindow);
        break;
    }
}
