/*
 * Checks the splash window: what it shows when built, that its texts and pictures fit and do not
 * overlap, that the logo is drawn whole, and how AspettaTimer's wait ends. The wait ends on the
 * three-second timer's first tick or at once on a click on picEsci, while a click on picSetup only
 * sets the caller's flag and swaps its picture.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "kit/PictureBox.h"
#include "windows/frmSplash.h"

using namespace orvix;

class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void loadShowsVersionAndButtons()
    {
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

    // Every text is drawn whole inside its label and the window, and no text or picture covers
    // another (the product picture under them all aside).
    void textsAndPicturesNeitherOverlapNorAreClipped()
    {
        frmSplash splash;
        splash.show();
        QVector<QPair<QString, QRect>> drawn;
        for (const QLabel* label : splash.findChildren<QLabel*>()) {
            // A label covering the whole window holds the product picture and is left out of the
            // overlap checks.
            if (label->geometry() == splash.rect())
                continue;  // the product picture
            if (!label->pixmap().isNull()) {
                // A picture counts only where its pixmap lies inside its label.
                drawn.append({label->objectName(), label->geometry() & QRect(label->pos(), label->pixmap().size())});
                continue;
            }
            const QString text = label->text();
            const QFontMetrics metrics(label->font());
            const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
            // The bounding rect uses the label's own alignment and wrapping, so it matches where
            // the text is actually drawn.
            const QRect textRect = metrics.boundingRect(label->contentsRect(), flags, text);
            QVERIFY2(label->contentsRect().contains(textRect), qPrintable(text));
            if (label->wordWrap())
                for (const QString& word : text.split(' '))
                    QVERIFY2(metrics.horizontalAdvance(word) <= label->contentsRect().width(), qPrintable(word));
            drawn.append({text, textRect.translated(label->pos())});
        }
        // At least ten items guard against the loops passing because nearly nothing was found.
        QVERIFY(drawn.size() >= 10);
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            QVERIFY2(splash.rect().contains(drawn[i].second), qPrintable(drawn[i].first));
            for (qsizetype j = i + 1; j < drawn.size(); ++j)
                QVERIFY2(!drawn[i].second.intersects(drawn[j].second),
                         qPrintable(drawn[i].first + " / " + drawn[j].first));
        }
    }

    // The logo is shown whole, and its artwork is not cut at its right-hand edge: its last
    // column is blank.
    void logoIsWhole()
    {
        frmSplash splash;
        const auto* logo = splash.findChild<QLabel*>("picLogo");
        QVERIFY(logo);
        const QImage image = logo->pixmap().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(logo->contentsRect().contains(image.rect()));
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(qAlpha(image.pixel(image.width() - 1, y)), 0);
    }

    void waitEndsWithTheTimer()
    {
        QElapsedTimer clock;
        clock.start();  // the timer runs from the load
        frmSplash splash;
        QSignalSpy ticks(&splash.Timer1(), &QTimer::timeout);
        splash.show();
        bool setup = false;
        splash.AspettaTimer(setup);
        // 2900 ms leaves 100 ms of slack against the 3000 ms interval.
        QVERIFY(clock.elapsed() >= 2900);
        QCOMPARE(ticks.count(), 1);  // the wait ended with the timer's first tick
        QVERIFY(!setup);
        QCOMPARE(splash.picEsci()->bitmap(), 106);
    }

    void exitPictureEndsTheWaitAtOnce()
    {
        frmSplash splash;
        QSignalSpy ticks(&splash.Timer1(), &QTimer::timeout);
        splash.show();
        QTimer::singleShot(100, &splash, [&] { QTest::mouseClick(splash.picEsci(), Qt::LeftButton); });
        // Starting from true shows the exit click leaves the caller's flag unchanged.
        bool setup = true;  // the caller's value stays
        splash.AspettaTimer(setup);
        QCOMPARE(ticks.count(), 0);  // the click, not the timer, ended the wait
        QVERIFY(setup);
        QVERIFY(splash.SplashDone());
        QVERIFY(!splash.SetupClicked());
        QCOMPARE(splash.picEsci()->bitmap(), 105);
        QVERIFY(splash.isVisible());  // the start-up goes on with the splash still shown
    }

    void setupPictureOnlyChangesItsPicture()
    {
        QElapsedTimer clock;
        clock.start();
        frmSplash splash;
        splash.show();
        QTimer::singleShot(100, &splash, [&] { QTest::mouseClick(splash.picSetup(), Qt::LeftButton); });
        bool setup = false;
        splash.AspettaTimer(setup);
        // The setup click does not end the wait: it still lasts until the timer.
        QVERIFY(clock.elapsed() >= 2900);
        QVERIFY(setup);
        QCOMPARE(splash.picSetup()->bitmap(), 105);
        QCOMPARE(splash.picEsci()->bitmap(), 106);
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
