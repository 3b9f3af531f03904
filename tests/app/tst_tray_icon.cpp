/*
 * Exercises the tray icon that stands for an owner window: creating, changing and removing it with
 * its tooltip, balloon messages, the length limits on texts, errors for pictures that cannot be
 * loaded, and how clicks and icon messages act on the owner and its menu. initTestCase writes two
 * small ICO pictures into a temporary folder once, and each test then builds its own owner widget
 * and icon. The owner is set with setSpecFrm before CreateIcon; with no owner the icon is not
 * shown and balloons are not recorded.
 */
#include "common/RunTimeError.h"
#include "windows/CTrayIcon.h"

#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using orvix::CTrayIcon;

class TrayIconTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString disconnectedIcon;
    QString connectedIcon;

    // Writes a solid 16×16 picture in the given colour as ICO and returns the same path, so the
    // call can fill a field directly.
    static QString makeIcon(const QString& path, Qt::GlobalColor colour)
    {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(colour);
        picture.save(path, "ICO");
        return path;
    }

private slots:
    void initTestCase()
    {
        // The folder must exist before the pictures are written into it.
        QVERIFY(dir.isValid());
        disconnectedIcon = makeIcon(dir.path() + "/Disconnected.ico", Qt::red);
        connectedIcon = makeIcon(dir.path() + "/Connected.ico", Qt::green);
    }

    void createAndModifyKeepTipAndIcon()
    {
        QWidget owner;
        CTrayIcon tray;
        tray.setSpecFrm(&owner);
        QCOMPARE(tray.SpecFrm(), &owner);
        QVERIFY(!tray.HasMenu());
        tray.CreateIcon("Orvix - Arm not connected", disconnectedIcon);
        QVERIFY(tray.IsIconShown());
        QCOMPARE(tray.ToolTip(), QString("Orvix - Arm not connected"));
        QCOMPARE(tray.IconFile(), disconnectedIcon);
        QCOMPARE(tray.SystemTrayIcon()->toolTip(), QString("Orvix - Arm not connected"));
        QVERIFY(!tray.SystemTrayIcon()->icon().isNull());

        tray.ModifyIcon("Orvix - Arm connected", connectedIcon);
        QCOMPARE(tray.ToolTip(), QString("Orvix - Arm connected"));
        QCOMPARE(tray.IconFile(), connectedIcon);

        tray.DeleteIcon();
        QVERIFY(!tray.IsIconShown());
        tray.Terminate();  // a second removal is harmless
        QVERIFY(!tray.IsIconShown());
    }

    void textsAreCutToTheirFields()
    {
        QWidget owner;
        CTrayIcon tray;
        tray.setSpecFrm(&owner);
        tray.CreateIcon(QString(200, 't'), disconnectedIcon);
        // Tooltips keep at most 127 characters: 200 become 127, and 128 also become 127.
        QCOMPARE(tray.ToolTip(), QString(127, 't'));
        tray.ModifyIcon(QString(128, 'u'), connectedIcon);
        QCOMPARE(tray.ToolTip(), QString(127, 'u'));

        // Balloon titles keep 63 characters and texts 255; NIIF_WARNING is recorded as 2.
        tray.ViewBalloon(QString(100, 'a'), QString(300, 'b'), CTrayIcon::NIIF_WARNING);
        QCOMPARE(tray.LastBalloon().title, QString(63, 'a'));
        QCOMPARE(tray.LastBalloon().text, QString(255, 'b'));
        QCOMPARE(tray.LastBalloon().icon, 2);
    }

    void balloonLeavesTipAndIcon()
    {
        QWidget owner;
        CTrayIcon tray;
        tray.setSpecFrm(&owner);
        tray.CreateIcon("Orvix - Arm connected", connectedIcon);
        tray.ViewBalloon("Kelmo Wexor arm", "Arm connected!", CTrayIcon::NIIF_INFO);
        QCOMPARE(tray.LastBalloon().title, QString("Kelmo Wexor arm"));
        QCOMPARE(tray.LastBalloon().text, QString("Arm connected!"));
        // NIIF_INFO is recorded as 1.
        QCOMPARE(tray.LastBalloon().icon, 1);
        // A balloon changes neither the tooltip nor the icon.
        QCOMPARE(tray.ToolTip(), QString("Orvix - Arm connected"));
        QCOMPARE(tray.IconFile(), connectedIcon);
        QVERIFY(tray.IsIconShown());
    }

    void withoutOwnerNothingIsShown()
    {
        CTrayIcon tray;
        tray.CreateIcon("Orvix - Arm not connected", disconnectedIcon);
        // Without an owner CreateIcon raises no error but shows nothing.
        QVERIFY(!tray.IsIconShown());
        tray.ViewBalloon("Kelmo Tuvik arm", "Arm connected!", 1);
        // The balloon is not recorded either.
        QVERIFY(tray.LastBalloon().title.isEmpty());
        tray.HandleIconMessage(CTrayIcon::WM_LBUTTONUP);  // nothing to restore
        tray.DeleteIcon();
    }

    void pictureThatCannotBeLoadedFailsWith53()
    {
        QWidget owner;
        CTrayIcon tray;
        tray.setSpecFrm(&owner);
        QFile notAPicture(dir.path() + "/broken.ico");
        QVERIFY(notAPicture.open(QIODevice::WriteOnly));
        notAPicture.write("not a picture");
        notAPicture.close();
        // A missing file and a file that is not a picture both fail with 53.
        for (const QString& file : {dir.path() + "/missing.ico", notAPicture.fileName()}) {
            try {
                tray.CreateIcon("tip", file);
                QFAIL("no error");
            } catch (const orvix::RunTimeError& e) {
                QCOMPARE(e.number(), 53);
            }
        }
        // The failed creations leave no icon shown.
        QVERIFY(!tray.IsIconShown());
        tray.CreateIcon("Orvix - Arm not connected", disconnectedIcon);
        try {
            tray.ModifyIcon("Orvix - Arm connected", dir.path() + "/missing.ico");
            QFAIL("no error");
        } catch (const orvix::RunTimeError& e) {
            QCOMPARE(e.number(), 53);
        }
        // A failed change keeps the earlier tooltip and picture.
        QCOMPARE(tray.ToolTip(), QString("Orvix - Arm not connected"));
        QCOMPARE(tray.IconFile(), disconnectedIcon);
    }

    void rightClickOpensTheOwnersMenuAndOtherMessagesDoNothing()
    {
        QWidget owner;
        QMenu menu(&owner);
        menu.addAction("Open Connection");
        CTrayIcon withMenu;
        withMenu.setSpecFrm(&owner);
        withMenu.CreateIcon("tip", disconnectedIcon, &menu);
        QVERIFY(withMenu.HasMenu());
        owner.showMinimized();
        // None of these message numbers opens the menu or changes the minimised owner.
        for (int message : {512, 513, 516, 518, 515})
            withMenu.HandleIconMessage(message);
        QVERIFY(!menu.isVisible());
        QVERIFY(owner.isMinimized());
        // Qt's context activation opens the owner's menu and leaves the owner minimised.
        emit withMenu.SystemTrayIcon()->activated(QSystemTrayIcon::Context);
        QVERIFY(menu.isVisible());
        QVERIFY(owner.isMinimized());
        menu.close();

        // An icon created without a menu ignores the right click.
        CTrayIcon withoutMenu;
        withoutMenu.setSpecFrm(&owner);
        withoutMenu.CreateIcon("tip", disconnectedIcon);
        withoutMenu.HandleIconMessage(CTrayIcon::WM_RBUTTONUP);
        QVERIFY(!menu.isVisible());
    }

    void minimisedOwnerHidesAndLeftClickRestoresIt_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }

    void minimisedOwnerHidesAndLeftClickRestoresIt()
    {
        QFETCH(bool, maximised);
        QWidget owner;
        CTrayIcon tray;
        tray.setSpecFrm(&owner);
        tray.CreateIcon("tip", disconnectedIcon);
        // The saved state starts at 0 and follows the owner: 2 once it is shown maximised.
        QCOMPARE(tray.SavedWindowState(), int16_t(0));
        if (maximised)
            owner.showMaximized();
        else
            owner.show();
        QCOMPARE(tray.SavedWindowState(), int16_t(maximised ? 2 : 0));

        // Minimising hides the owner; QTRY_VERIFY waits because the hide can come from a later
        // event.
        owner.showMinimized();
        QTRY_VERIFY(!owner.isVisible());
        // The state from before the minimise is kept, so the restore knows whether to maximise.
        QCOMPARE(tray.SavedWindowState(), int16_t(maximised ? 2 : 0));

        // A left click, Trigger, shows the owner again in the state saved before the minimise.
        emit tray.SystemTrayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(owner.isVisible());
        QVERIFY(!owner.isMinimized());
        QCOMPARE(owner.isMaximized(), maximised);
    }

    void leftClickOnAShownOrHiddenOwnerOnlyBringsItForward()
    {
        QWidget owner;
        CTrayIcon tray;
        tray.setSpecFrm(&owner);
        tray.CreateIcon("tip", disconnectedIcon);

        // Hidden and not minimised, as after the main window's load: stays hidden.
        tray.HandleIconMessage(CTrayIcon::WM_LBUTTONUP);
        QVERIFY(!owner.isVisible());

        owner.show();
        tray.HandleIconMessage(CTrayIcon::WM_LBUTTONUP);
        // A shown owner stays shown, neither minimised nor maximised.
        QVERIFY(owner.isVisible());
        QVERIFY(!owner.isMinimized());
        QVERIFY(!owner.isMaximized());
    }
};

QTEST_MAIN(TrayIconTest)
#include "tst_tray_icon.moc"
