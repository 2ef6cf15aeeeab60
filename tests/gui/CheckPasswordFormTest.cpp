/*
 * Tests the administrator password prompt behind CheckPassword, which runs the dialog modally and
 * returns whether a matching password was confirmed. Each test sets SysOption->Password, arms a
 * watch that types into the prompt and confirms or cancels it, then calls CheckPassword so the
 * watch fires from inside it. A wrong entry raises an error box. The tests answer that box through
 * a nested watch, then either cancel the prompt or confirm the right password in the same prompt.
 * Layout, tab order, the trimming and case rules, and centring over the owner are each checked
 * separately.
 */
#include "GuiTestSupport.h"

#include "qt/CheckPasswordFormUnit.h"
#include "qt/ShellDialogUnit.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

class CheckPasswordFormTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { StopModalWatches(); }

    void dialogLooksAsDesigned() {
        TProgramObjects objects;
        QWidget owner;
        TCheckPasswordForm form(&owner);
        QCOMPARE(form.objectName(), QString("CheckPasswordForm"));
        QCOMPARE(form.windowTitle(), QString("请输入管理员密码"));
        QCOMPARE(form.minimumSize(), QSize(306, 140));
        QCOMPARE(form.maximumSize(), QSize(306, 140));
        QCOMPARE(form.font().pixelSize(), 12);
        // QFontInfo gives the family that was actually matched, not only the one requested.
        QCOMPARE(QFontInfo(form.font()).family(), QString(InterfaceFontFamily));
        auto* edit = Child<QLineEdit>(&form, "edtPswd");
        QVERIFY(edit);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
                 int('*'));
        auto* ok = Child<QPushButton>(&form, "btnOK");
        auto* cancel = Child<QPushButton>(&form, "btnCancel");
        QCOMPARE(ok->text(), QString("确定"));
        QCOMPARE(cancel->text(), QString("取消"));
        QVERIFY(ok->isDefault());
        // Both buttons must carry an icon as well as their caption.
        QVERIFY(!ok->icon().isNull() && !cancel->icon().isNull());
        QCOMPARE(Child<QWidget>(&form, "Image1")->size(), QSize(32, 32));

        // Tab order: the entry, then OK, then Cancel.
        QWidget* next = edit->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        QCOMPARE(next, ok);
        next = ok->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        QCOMPARE(next, cancel);
    }

    // Each row gives the stored password, the typed entry, and whether CheckPassword should answer
    // true.
    void entryIsTrimmedAndCaseSensitive_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "Secret"
                               << "Secret" << true;
        QTest::newRow("spaces around") << "Secret"
                                       << "  Secret   " << true;
        // Tab, CR and LF around the entry are stripped just like spaces.
        QTest::newRow("control characters around") << "Secret"
                                                   << "\tSecret\r\n"
                                                   << true;
        QTest::newRow("other case") << "Secret"
                                    << "secret" << false;
        QTest::newRow("space inside") << "Secret"
                                      << "Sec ret" << false;
        // Only the ends are trimmed; the inner space must still match.
        QTest::newRow("inner space kept") << "a b"
                                          << " a b " << true;
        QTest::newRow("Chinese password") << "管理员"
                                          << " 管理员" << true;
        // A blank entry trims to empty and so matches an empty stored password, while an empty
        // entry never matches a password that is set.
        QTest::newRow("empty password, blank entry") << ""
                                                     << "   " << true;
        QTest::newRow("empty entry, password set") << "Secret"
                                                   << "" << false;
        // The entry ends in U+3000, which is Unicode whitespace yet must not be stripped, so the
        // trimming under test is narrower than Unicode's notion of space.
        QTest::newRow("full-width space is no padding") << "Secret"
                                                        << "Secret　" << false;
    }

    // Each entry is confirmed with Enter (the default button); a rejected one shows the error
    // box, after which the prompt is cancelled with Esc.
    void entryIsTrimmedAndCaseSensitive() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        TProgramObjects objects;
        // toStdString converts to UTF-8, so the Chinese row is stored as UTF-8 bytes.
        SysOption->Password = stored.toStdString();
        bool missed = false;
        bool errorShown = false;
        WhenModal<TCheckPasswordForm>(
            [&](TCheckPasswordForm* form) {
                auto* edit = Child<QLineEdit>(form, "edtPswd");
                edit->setText(typed);
                // The error-box watch is armed only when rejection is expected; an accepted entry
                // closes the prompt without any box.
                if (!accepted) {
                    WhenModal<QMessageBox>(
                        [&, form](QMessageBox* box) {
                            errorShown = true;
                            box->button(QMessageBox::Ok)->click();
                            // Queued with zero delay so Esc reaches the prompt after the box has
                            // closed, making CheckPassword return false.
                            QTimer::singleShot(0, form,
                                               [form] { QTest::keyClick(form, Qt::Key_Escape); });
                        },
                        &missed);
                }
                // Return triggers OK because it is the default button.
                QTest::keyClick(edit, Qt::Key_Return);
            },
            &missed);
        QCOMPARE(CheckPassword(nullptr), accepted);
        QVERIFY(!missed);
        // The error box must appear exactly for the rejected rows and never for the accepted ones.
        QCOMPARE(errorShown, !accepted);
    }

    void wrongEntryShowsErrorAndStaysOpen() {
        TProgramObjects objects;
        SysOption->Password = "Secret";
        bool missed = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool stillOpen = false;
        QString entryAfter;
        bool focusInEntry = false;
        WhenModal<TCheckPasswordForm>(
            [&](TCheckPasswordForm* form) {
                auto* edit = Child<QLineEdit>(form, "edtPswd");
                edit->setText("SECRET");
                WhenModal<QMessageBox>(
                    [&, form, edit](QMessageBox* box) {
                        title = box->windowTitle();
                        text = box->text();
                        icon = box->icon();
                        box->button(QMessageBox::Ok)->click();
                        // A zero-delay step after the box closes: it samples the prompt's state,
                        // then confirms the right password.
                        QTimer::singleShot(0, form, [&, form, edit] {
                            // Visible and not accepted means the wrong entry did not close the
                            // prompt.
                            stillOpen = form->isVisible() && form->result() != QDialog::Accepted;
                            entryAfter = edit->text();
                            focusInEntry = form->focusWidget() == edit;
                            // The right password now passes in the same prompt.
                            edit->setText("Secret");
                            Child<QPushButton>(form, "btnOK")->click();
                        });
                    },
                    &missed);
                Child<QPushButton>(form, "btnOK")->click();
            },
            &missed);
        // True only because the second, correct entry was confirmed in the same prompt.
        QVERIFY(CheckPassword(nullptr));
        QVERIFY(!missed);
        QCOMPARE(title, QString("提示"));
        QCOMPARE(text, QString("密码错误 ！"));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(stillOpen);
        QCOMPARE(entryAfter, QString("SECRET"));
        QVERIFY(focusInEntry);
    }

    void cancelAnswersFalse_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close box") << 2;
    }

    void cancelAnswersFalse() {
        QFETCH(int, way);
        TProgramObjects objects;
        SysOption->Password = "Secret";
        bool missed = false;
        WhenModal<TCheckPasswordForm>(
            [&](TCheckPasswordForm* form) {
                // The right password typed but not confirmed must not count.
                Child<QLineEdit>(form, "edtPswd")->setText("Secret");
                // Way 0, 1 and 2 choose the Cancel button, Esc, and closing the window, in that
                // order.
                if (way == 0)
                    Child<QPushButton>(form, "btnCancel")->click();
                else if (way == 1)
                    QTest::keyClick(form, Qt::Key_Escape);
                else
                    form->close();
            },
            &missed);
        QVERIFY(!CheckPassword(nullptr));
        QVERIFY(!missed);
    }

    void promptIsCentredOverItsOwner() {
        TProgramObjects objects;
        QWidget owner;
        // An owner at 100,100 sized 873×500 has its centre at (536, 349), since QRect::center
        // divides the odd extents with integer rounding down.
        owner.setGeometry(100, 100, 873, 500);
        owner.show();
        bool missed = false;
        QPoint ownerCentre, formCentre;
        WhenModal<TCheckPasswordForm>(
            [&](TCheckPasswordForm* form) {
                ownerCentre = owner.geometry().center();
                formCentre = form->geometry().center();
                form->reject();
            },
            &missed);
        CheckPassword(&owner);
        QVERIFY(!missed);
        // Accepts a combined horizontal and vertical offset below 40 pixels instead of an exact
        // match.
        QVERIFY((ownerCentre - formCentre).manhattanLength() < 40);
    }
};

QTEST_MAIN(CheckPasswordFormTest)
#include "CheckPasswordFormTest.moc"
