/*
 * Drives the administrator password change dialog through ChangePassword, then checks its layout,
 * its messages, and what ends up in SysOption and on disk. RunChange arms a watch for the dialog.
 * Inside that watch it types both entries, arms a second watch for the message box, and only then
 * clicks OK, because the box opens from that click. A delayed step after the box records whether
 * the dialog stayed open and what the entries hold, then cancels it so ChangePassword can return.
 * Each test makes its own TProgramObjects before touching SysOption, and compares the recorded
 * messages against strings built by Box.
 */
#include "GuiTestSupport.h"

#include "qt/ChangePasswordFormUnit.h"
#include "shell/AdministratorPasswordUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

// One run's record. Missed is handed to both modal watches, and the tests require it to stay
// false.
struct TOutcome {
    bool Missed = false;
    QStringList Messages; // "<icon>:<title>:<text>" of every message box, in order
    bool OpenAfterMessage = false;
    QString EntryAfter, ConfirmAfter;
};

// Opens the change dialog, types both entries, presses OK and records what follows. When the
// dialog is still open after the message it is cancelled.
TOutcome RunChange(const QString& entry, const QString& confirmation) {
    // Shared so that every by-value lambda, the delayed one included, writes into the same record
    // that is returned at the end.
    auto outcome = std::make_shared<TOutcome>();
    WhenModal<TChangePasswordForm>(
        [=](TChangePasswordForm* form) {
            Child<QLineEdit>(form, "edtPswd")->setText(entry);
            Child<QLineEdit>(form, "edtConfirmPswd")->setText(confirmation);
            // Armed before OK is clicked at the end of this callback, since that click is what
            // opens the box.
            WhenModal<QMessageBox>(
                [=](QMessageBox* box) {
                    outcome->Messages << QString("%1:%2:%3")
                                             .arg(int(box->icon()))
                                             .arg(box->windowTitle(), box->text());
                    box->button(QMessageBox::Ok)->click();
                    // Runs 50 ms after the box closes, which gives the dialog time to close itself
                    // or show a further box. With form as context, Qt drops the call if the dialog
                    // is already destroyed.
                    QTimer::singleShot(50, form, [=] {
                        // A second box (after an error box) would be the success message.
                        if (auto* next =
                                qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                            // Only the text of this second box is kept, not the icon:title:text
                            // form used for the first.
                            outcome->Messages << next->text();
                            next->button(QMessageBox::Ok)->click();
                        }
                        outcome->OpenAfterMessage = form->isVisible();
                        outcome->EntryAfter = Child<QLineEdit>(form, "edtPswd")->text();
                        outcome->ConfirmAfter = Child<QLineEdit>(form, "edtConfirmPswd")->text();
                        // Cancelling ends the modal dialog so that ChangePassword, and with it
                        // RunChange, can return; a dialog left open would block there.
                        if (form->isVisible())
                            Child<QPushButton>(form, "btnCancel")->click();
                    });
                },
                &outcome->Missed);
            Child<QPushButton>(form, "btnOK")->click();
        },
        &outcome->Missed);
    // The watches armed above fire from inside this call, which runs the dialog with no owner.
    ChangePassword(nullptr);
    return *outcome;
}

// Builds the expected message entry, using the fixed title these boxes carry.
QString Box(QMessageBox::Icon icon, const QString& text) {
    return QString("%1:提示:%2").arg(int(icon)).arg(text);
}

} // namespace

class ChangePasswordFormTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { StopModalWatches(); }

    void dialogLooksAsDesigned() {
        TProgramObjects objects;
        TChangePasswordForm form(nullptr);
        QCOMPARE(form.objectName(), QString("ChangePasswordForm"));
        QCOMPARE(form.windowTitle(), QString("更改管理员密码"));
        QCOMPARE(form.minimumSize(), QSize(346, 163));
        QCOMPARE(form.maximumSize(), QSize(346, 163));
        QCOMPARE(form.font().pixelSize(), 12);
        QCOMPARE(Child<QLabel>(&form, "Label1")->text(), QString("新密码："));
        QCOMPARE(Child<QLabel>(&form, "Label2")->text(), QString("新密码确认："));
        QCOMPARE(Child<QWidget>(&form, "Image1")->size(), QSize(48, 48));
        QList<QWidget*> order{
            Child<QLineEdit>(&form, "edtPswd"), Child<QLineEdit>(&form, "edtConfirmPswd"),
            Child<QPushButton>(&form, "btnOK"), Child<QPushButton>(&form, "btnCancel")};
        // The first two widgets in order are the two entries, and both must mask input with '*'.
        for (int i = 0; i < 2; ++i) {
            auto* edit = qobject_cast<QLineEdit*>(order[i]);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QCOMPARE(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
                     int('*'));
        }
        // Walks the focus chain from each widget, skipping widgets that take no focus, so Tab must
        // go entry, confirmation, OK, Cancel.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget* next = order[i]->nextInFocusChain();
            while (next->focusPolicy() == Qt::NoFocus)
                next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
        QVERIFY(Child<QPushButton>(&form, "btnOK")->isDefault());
    }

    void mismatchStoresNothing() {
        TProgramObjects objects;
        SysOption->Password = "Old";
        const TOutcome outcome = RunChange("New1", "New2");
        QVERIFY(!outcome.Missed);
        QCOMPARE(outcome.Messages,
                 QStringList{Box(QMessageBox::Critical, "您两次输入的密码不一致，请重新输入！")});
        // A mismatch leaves the dialog open with both entries as typed, nothing stored and no file
        // written.
        QVERIFY(outcome.OpenAfterMessage);
        QCOMPARE(outcome.EntryAfter, QString("New1"));
        QCOMPARE(outcome.ConfirmAfter, QString("New2"));
        QCOMPARE(SysOption->Password, std::string("Old"));
        QVERIFY(!QFile::exists(QString::fromStdString(SysOption->FileName)));
    }

    void successWritesTheFile() {
        TProgramObjects objects;
        SysOption->Password = "Old";
        // Another program's key in the file must survive the write.
        QFile file(QString::fromStdString(SysOption->FileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written with CRLF line ends under the same section the password uses.
        file.write("[SysOption]\r\nForeignKey=kept\r\n");
        file.close();

        // The entries differ only by surrounding spaces and a tab, so after trimming both are
        // 新Pass, and that is the value stored.
        const TOutcome outcome = RunChange("  新Pass ", "新Pass\t");
        QVERIFY(!outcome.Missed);
        QCOMPARE(outcome.Messages,
                 QStringList{Box(QMessageBox::Information, "管理员密码更改成功！")});
        QVERIFY(!outcome.OpenAfterMessage);
        QCOMPARE(SysOption->Password, std::string("新Pass"));

        // A second TSysOption reads the file back, which shows the value was written and not only
        // set in memory.
        TSysOption reloaded(SysOption->FileName);
        reloaded.Load();
        QCOMPARE(reloaded.Password, std::string("新Pass"));
        const QByteArray text = objects.ReadFile("Option.ini");
        QVERIFY(text.contains("Password=新Pass"));
        QVERIFY(text.contains("ForeignKey=kept"));
    }

    void emptyNewPasswordIsAccepted() {
        TProgramObjects objects;
        SysOption->Password = "Old";
        // A single space trims to empty and so matches the empty confirmation, which means an
        // empty password is stored.
        const TOutcome outcome = RunChange(" ", "");
        QCOMPARE(outcome.Messages,
                 QStringList{Box(QMessageBox::Information, "管理员密码更改成功！")});
        QCOMPARE(SysOption->Password, std::string());
    }

    // Reading strips one pair of quotes and cuts at 2047 bytes: such a password would come back
    // otherwise after a restart, so it is refused and nothing is written.
    void passwordThatWouldNotReadBackIsRefused() {
        // The last case is 683 characters of U+65B0, three bytes each in UTF-8: 2049 bytes, just
        // over the 2047 limit. The 2048 ASCII letters exceed it by one.
        const QString cases[] = {"\"abc\"", "'abc'", QString(2048, 'a'),
                                 QString(683, QChar(0x65B0))};
        for (const QString& password : cases) {
            // A fresh TProgramObjects per case, so the file check starts from nothing each time.
            TProgramObjects objects;
            SysOption->Password = "Old";
            const TOutcome outcome = RunChange(password, password);
            QCOMPARE(outcome.Messages,
                     QStringList{Box(QMessageBox::Critical, PasswordWouldNotReadBack)});
            QVERIFY(outcome.OpenAfterMessage);
            QCOMPARE(SysOption->Password, std::string("Old"));
            QVERIFY(!QFile::exists(QString::fromStdString(SysOption->FileName)));
        }
        // Quotes inside, or a single one, read back unchanged and are taken.
        TProgramObjects objects;
        const TOutcome outcome = RunChange("a\"b'", "a\"b'");
        QCOMPARE(outcome.Messages,
                 QStringList{Box(QMessageBox::Information, "管理员密码更改成功！")});
        TSysOption reloaded(SysOption->FileName);
        reloaded.Load();
        QCOMPARE(reloaded.Password, std::string("a\"b'"));
    }

    void failedSaveKeepsTheOldPassword() {
        TProgramObjects objects;
        SysOption->Password = "Old";
        // A folder that does not exist cannot take the file.
        SysOption->FileName = objects.File("missing/Option.ini");
        const TOutcome outcome = RunChange("New", "New");
        QVERIFY(!outcome.Missed);
        // A failed save shows exactly one box, with no success message after it.
        QCOMPARE(outcome.Messages.size(), 1);
        // Only the icon prefix and the text suffix are compared; the file name in the suffix is
        // taken from SysOption.
        QVERIFY(outcome.Messages[0].startsWith(QString("%1:").arg(int(QMessageBox::Critical))));
        QVERIFY(outcome.Messages[0].endsWith(
            QString::fromStdString("Unable to write to " + SysOption->FileName)));
        QVERIFY(outcome.OpenAfterMessage);
        QCOMPARE(SysOption->Password, std::string("Old"));
    }
};

QTEST_MAIN(ChangePasswordFormTest)
#include "ChangePasswordFormTest.moc"
