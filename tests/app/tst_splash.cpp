#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "windows/PictureBox.h"
#include "windows/frmSplash.h"

using namespace orvix;

class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void loadShowsVersionAndButtons() {
        frmSplash splash;
        QCOMPARE(splash.lblVersion()->text(), QStringLiteral("Version 1.2.0"));
        QCOMPARE(splash.picEsci()->bitmap(), 106);
        QCOMPARE(splash.picSetup()->bitmap(), 106);
        QVERIFY(!splash.picEsci()->pixmap().isNull());
        QVERIFY(splash.Timer1().isActive());
        QCOMPARE(splash.Timer1().interval(), 3000);
        QCOMPARE(splash.size(), QSize(944, 314));
        QVERIFY(!splash.SplashDone());
        QVERIFY(!splash.SetupClicked());
    }

    void waitEndsWithTheTimer() {
        QElapsedTimer clock;
        clock.start();  // the timer runs from the load
        frmSplash splash;
        splash.show();
        bool setup = false;
        splash.AspettaTimer(setup);
        QVERIFY(clock.elapsed() >= 2900);
        QVERIFY(clock.elapsed() < 4500);
        QVERIFY(!setup);
        QCOMPARE(splash.picEsci()->bitmap(), 106);
    }

    void exitPictureEndsTheWaitAtOnce() {
        frmSplash splash;
        splash.show();
        QTimer::singleShot(100, &splash, [&] { QTest::mouseClick(splash.picEsci(), Qt::LeftButton); });
        QElapsedTimer clock;
        clock.start();
        bool setup = true;  // the caller's value stays
        splash.AspettaTimer(setup);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(setup);
        QVERIFY(splash.SplashDone());
        QVERIFY(!splash.SetupClicked());
        QCOMPARE(splash.picEsci()->bitmap(), 105);
        QVERIFY(splash.isVisible());  // the start-up goes on with the splash still shown
    }

    void setupPictureOnlyChangesItsPicture() {
        QElapsedTimer clock;
        clock.start();
        frmSplash splash;
        splash.show();
        QTimer::singleShot(100, &splash, [&] { QTest::mouseClick(splash.picSetup(), Qt::LeftButton); });
        bool setup = false;
        splash.AspettaTimer(setup);
        QVERIFY(clock.elapsed() >= 2900);
        QVERIFY(setup);
        QCOMPARE(splash.picSetup()->bitmap(), 105);
        QCOMPARE(splash.picEsci()->bitmap(), 106);
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
