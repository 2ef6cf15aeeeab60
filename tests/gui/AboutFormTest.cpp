/*
 * Tests the about dialog: the title it shows for each program mode, its fixed size, font and
 * layout, and that Return closes it as accepted. Each test first builds TProgramObjects, passing a
 * mode where the title depends on it. The tests that open the form modally register a WhenModal
 * callback before the form is shown, and that callback does all the reading and closing. Each of
 * those tests then requires its missed flag to stay false.
 */
#include "GuiTestSupport.h"

#include "qt/AboutFormUnit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

class AboutFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so modal watches registered by one test do not outlive it.
    void cleanup() { StopModalWatches(); }

    // Each mode number is paired with the title that must appear alone in lblAppTitle and, after a
    // prefix, in the window caption.
    void showsTheModeTitle_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::newRow("door lock") << 1 << "CorvelHostra门锁接口";
        QTest::newRow("police") << 2 << "CorvelHostra公安接口";
        QTest::newRow("member card") << 3 << "CorvelHostra会员卡接口";
    }

    void showsTheModeTitle() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        TProgramObjects objects(mode);
        bool missed = false;
        QString caption, appTitle, version, copyright, company;
        // The texts are copied out inside the callback, while the form is open. Clicking btnOK
        // then closes it, which lets ShowAbout return before the comparisons run.
        WhenModal<TAboutForm>(
            [&](TAboutForm* form) {
                caption = form->windowTitle();
                appTitle = Child<QLabel>(form, "lblAppTitle")->text();
                version = Child<QLabel>(form, "lblVersion")->text();
                copyright = Child<QLabel>(form, "lblCopyright")->text();
                company = Child<QLabel>(form, "lblCompany")->text();
                Child<QPushButton>(form, "btnOK")->click();
            },
            &missed);
        ShowAbout();
        QVERIFY(!missed);
        QCOMPARE(caption, "关于 " + title);
        QCOMPARE(appTitle, title);
        QCOMPARE(version, QString("版本 1.0.0.0"));
        QVERIFY(!copyright.isEmpty());
        QVERIFY(!company.isEmpty());
    }

    void boxLooksAsDesigned() {
        TProgramObjects objects;
        TAboutForm form;
        QCOMPARE(form.objectName(), QString("AboutForm"));
        QCOMPARE(form.parent(), nullptr);
        // Equal minimum and maximum sizes mean the box cannot be resized from 413 by 262.
        QCOMPARE(form.minimumSize(), QSize(413, 262));
        QCOMPARE(form.maximumSize(), QSize(413, 262));
        QCOMPARE(form.font().pixelSize(), 12);
        QCOMPARE(Child<QWidget>(&form, "Image1")->size(), QSize(132, 238));
        auto* memo = Child<QPlainTextEdit>(&form, "mmo");
        QVERIFY(!memo->isEnabled());
        QVERIFY(memo->toPlainText().isEmpty());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(Child<QPushButton>(&form, "btnOK")->text(), QString("确定(&O)"));
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Centred on the primary screen's available area, allowing under 4 pixels of Manhattan
        // distance for rounding of odd sizes.
        QVERIFY((form.geometry().center() - screenCentre).manhattanLength() < 4);
    }

    void okClosesWithAccepted() {
        TProgramObjects objects;
        TAboutForm form;
        bool missed = false;
        // Pressing Return in the shown form must end exec with Accepted, the same result as
        // clicking OK.
        WhenModal<TAboutForm>([](TAboutForm* shown) { QTest::keyClick(shown, Qt::Key_Return); },
                              &missed);
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QVERIFY(!missed);
    }
};

QTEST_MAIN(AboutFormTest)
#include "AboutFormTest.moc"
