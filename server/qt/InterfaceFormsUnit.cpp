/*
 * Picks the Test action for the current interface mode from its TModeTest entry. It opens the
 * door-lock or member test dialog, or shows the police guest record. Nothing happens for an
 * unknown mode or a null device pointer.
 */
#include "qt/InterfaceFormsUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceTestUnit.h"
#include "qt/DoorlockTestFormUnit.h"
#include "qt/ErrorBoxUnit.h"
#include "qt/MemberTestFormUnit.h"
#include "qt/ShellDialogUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <QMessageBox>

namespace {

void ShowPoliceGuest(QWidget* mainWindow) {
    const TDialogOutcome outcome = PoliceTestGuest();
    // Only a Message notice gets the plain, icon-less box below; any other notice goes through
    // ShowDialogOutcome.
    if (outcome.Notice != TDialogNotice::Message) {
        ShowDialogOutcome(mainWindow, outcome);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), QString::fromStdString(outcome.Text),
                    QMessageBox::Ok, mainWindow);
    box.setObjectName("PoliceGuestBox");
    box.exec();
}

} // namespace

void ShowModeTest(QWidget* mainWindow) {
    const TInterfaceModeInfo* mode = FindInterfaceMode(InterfaceMode);
    // No entry for the mode: the action does nothing.
    if (!mode)
        return;
    switch (mode->Test) {
    case TModeTest::DoorlockTestDialog:
        // Each case checks its own device pointer, so a mode whose device is not set opens
        // nothing.
        if (Doorlock)
            ShowDoorlockTestForm();
        break;
    case TModeTest::PoliceGuest:
        if (Police)
            ShowPoliceGuest(mainWindow);
        break;
    case TModeTest::MemberTestDialog:
        if (MemberCard)
            ShowMemberTestForm();
        break;
    }
}
