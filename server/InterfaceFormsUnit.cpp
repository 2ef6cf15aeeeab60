/*
 * Opens the test view of the running interface mode from the main window. ShowModeTest looks up
 * the mode's entry and dispatches on its test kind. Doorlock and member open their test forms, and
 * police shows the current guest as XML in a message box. Each acts only when that mode's device
 * reference is set; otherwise nothing appears.
 */
#include "InterfaceFormsUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "shell/ErrorBoxUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <QMessageBox>

namespace {

void ShowPoliceGuest(QWidget* mainWindow) {
    const std::optional<TGuest> guest = Police->GetGuest();
    QString text;
    try {
        // With no guest there is nothing to render; the operator is told so instead of an empty
        // box.
        text = guest ? QString::fromStdString(GuestToXml(*guest))
                     : QStringLiteral("当前没有客人信息。");
    } catch (const std::exception& error) {
        // A guest that cannot be turned into XML shows its error instead, and no guest box is
        // opened.
        ShowErrorBox(mainWindow, QString::fromStdString(error.what()));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, mainWindow);
    box.setObjectName("PoliceGuestBox");
    box.exec();
}

} // namespace

void ShowModeTest(QWidget* mainWindow) {
    // An InterfaceMode missing from the mode table shows nothing.
    const TInterfaceModeInfo* mode = FindInterfaceMode(InterfaceMode);
    if (!mode)
        return;
    switch (mode->Test) {
    case TModeTest::DoorlockTestDialog:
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
