// The Tuvik link's close under the program's application object: its second of waiting lets the
// window's messages run as they come, and sleeps in between instead of keeping a core busy.
#include <QtTest>

#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <thread>

#include "arm/CTuvik.h"
#include "arm/WirelessLink.h"
#include "windows/OrvixApplication.h"
#include "windows/QtCommWindow.h"

using Clock = std::chrono::steady_clock;

namespace {

// A link that answers every call and notes when the frames stopped and the port closed.
class NotingLink : public orvix::WirelessLink {
public:
    int16_t ApriSeriale(CommWindow*, int16_t, int32_t) override { return 1; }
    int32_t ChiudiSeriale(CommWindow*) override
    {
        closedAt = Clock::now();
        return 1;
    }
    int32_t WiFi(uint8_t period, uint8_t) override
    {
        if (period == 0)
            stoppedAt = Clock::now();
        return 1;
    }

    Clock::time_point stoppedAt{}, closedAt{};
};

// Processor time of the process so far, user and system, in seconds.
double processorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

class TuvikCloseTest : public QObject {
    Q_OBJECT

private slots:
    void closeWaitsASecondLettingMessagesRunWithoutKeepingACoreBusy()
    {
        auto link = std::make_shared<NotingLink>();
        orvix::CTuvik tuvik(link);
        orvix::QtCommWindow window;
        Clock::time_point ranAt{};
        window.setWindowProcedure([&](uint32_t, uintptr_t, intptr_t) {
            ranAt = Clock::now();
            return intptr_t(0);
        });
        tuvik.OpenConnection(window.handle());

        // Another thread sends the window a message in the middle of the wait.
        Clock::time_point sentAt{};
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sentAt = Clock::now();
            window.handle()->send(window.handle(), 0x0010, 0, 0);
        });
        const double before = processorSeconds();
        tuvik.CloseConnection(window.handle());
        const double used = processorSeconds() - before;
        sender.join();

        qInfo("processor time during the close: %.3f s", used);
        QVERIFY(link->closedAt - link->stoppedAt >= std::chrono::seconds(1));
        QVERIFY(link->closedAt - link->stoppedAt < std::chrono::seconds(10));  // the wait ends
        QVERIFY2(ranAt >= sentAt && ranAt < link->closedAt, "the message ran during the wait");
        QVERIFY2(used < 0.3, qPrintable(QStringLiteral("%1 s of processor time in the second").arg(used)));
    }
};

int main(int argc, char** argv)
{
    orvix::OrvixApplication app(argc, argv);
    TuvikCloseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tuvik_close.moc"
