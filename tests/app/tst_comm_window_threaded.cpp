/*
 * Tests that a QtCommWindow's handle runs every message through the window procedure on the thread
 * that owns the window. A call made on that thread runs at once. A call from another thread is
 * handed over and blocks until the window thread runs it, either from its event loop or from
 * deliverSent, and then returns the procedure's result. The tests also check that a procedure
 * placed in the handle's proc can pass messages on to the one it replaced, and that messageBox
 * calls from any thread reach the message box hook on the window thread.
 */
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/MsgBox.h"
#include "windows/QtCommWindow.h"

using namespace orvix;

namespace {
// Counts the messages swappedProc passed on. It is global and never reset, so only one test may
// rely on its value.
std::atomic<int> previousCalls{0};
// The handle's procedure as it was before the swap; swappedProc forwards every non-byte message to
// it.
WindowProcFn previousProc = nullptr;
// Answers WM_COMM_BYTE itself with 1000 plus the record's byte, so 0x41 gives 1065. lParam must
// then point to a CommByteRecord. Any other message goes to previousProc.
intptr_t swappedProc(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_COMM_BYTE) {
        auto* record = reinterpret_cast<const CommByteRecord*>(lParam);
        return 1000 + *record->byte;
    }
    ++previousCalls;
    return previousProc(window, message, wParam, lParam);
}
}  // namespace

class TestCommWindow : public QObject {
    Q_OBJECT
private slots:
    void sendOnTheWindowThreadRunsAtOnce()
    {
        QtCommWindow window;
        QThread* ranOn = nullptr;
        window.setWindowProcedure([&](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            ranOn = QThread::currentThread();
            // Sums its arguments, so the send below returns 5 + 6 + 7 = 18.
            return intptr_t(message + wParam + lParam);
        });
        CommWindow* handle = window.handle();
        QCOMPARE(handle->send(handle, 5, 6, 7), intptr_t(18));
        QCOMPARE(ranOn, QThread::currentThread());
        // fromHandle maps the raw handle back to the object that owns it.
        QCOMPARE(QtCommWindow::fromHandle(handle), &window);
    }

    void sendFromAnotherThreadRunsOnTheWindowThreadAndWaits()
    {
        QtCommWindow window;
        std::atomic<int> runs{0};
        QThread* const windowThread = QThread::currentThread();
        std::atomic<bool> wrongThread{false};
        window.setWindowProcedure([&](uint32_t message, uintptr_t, intptr_t) {
            if (QThread::currentThread() != windowThread)
                wrongThread = true;
            ++runs;
            return intptr_t(message * 2);
        });
        CommWindow* handle = window.handle();
        std::atomic<bool> finished{false};
        // Only the sender writes these entries, and they are read only after join.
        intptr_t results[50] = {};
        std::thread sender([&] {
            for (int i = 0; i < 50; ++i)
                results[i] = handle->send(handle, uint32_t(i), 0, 0);
            finished = true;
        });
        // Waiting here spins this thread's event loop, which is what runs the sender's blocked
        // sends. A plain join would leave the sender blocked forever.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);  // the event loop delivers the sends
        sender.join();
        QCOMPARE(runs.load(), 50);
        QVERIFY(!wrongThread);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(results[i], intptr_t(2 * i));
    }

    void sendSeveralRunsTheMessagesInOrderOnTheWindowThreadBeforeReturning()
    {
        QtCommWindow window;
        QThread* const windowThread = QThread::currentThread();
        std::vector<uint32_t> ran;  // only touched on the window's thread, or after the sends
        std::atomic<bool> wrongThread{false};
        window.setWindowProcedure([&](uint32_t message, uintptr_t, intptr_t) {
            wrongThread = wrongThread || QThread::currentThread() != windowThread;
            ran.push_back(message);
            return intptr_t(0);
        });
        CommWindow* handle = window.handle();
        QVERIFY(handle->sendSeveral != nullptr);
        CommMessage messages[40];
        for (uint32_t i = 0; i < 40; ++i)
            messages[i] = CommMessage{i, 0, 0};
        // Passes 3 of the 40 messages; on the window's own thread they run before the call
        // returns.
        handle->sendSeveral(handle, messages, 3);  // on the window's thread: at once
        QCOMPARE(ran, std::vector<uint32_t>({0, 1, 2}));

        std::atomic<size_t> ranWhenReturned{0};
        std::atomic<bool> finished{false};
        std::thread sender([&] {
            handle->sendSeveral(handle, messages, 40);
            // Reading `ran` off the window thread works only because sendSeveral blocks until all
            // 40 ran. With the 3 earlier messages, that gives 43.
            ranWhenReturned = ran.size();  // the window's thread ran them all before this returns
            handle->sendSeveral(handle, messages + 10, 5);
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        sender.join();
        QVERIFY(!wrongThread);
        QCOMPARE(ranWhenReturned.load(), size_t(43));
        std::vector<uint32_t> expected = {0, 1, 2};
        for (uint32_t i = 0; i < 40; ++i)
            expected.push_back(i);
        for (uint32_t i = 10; i < 15; ++i)
            expected.push_back(i);
        QCOMPARE(ran, expected);
    }

    void deliverSentLetsAClosingThreadWaitForTheSender_data()
    {
        QTest::addColumn<bool>("several");
        QTest::newRow("send") << false;
        QTest::newRow("sendSeveral") << true;
    }

    void deliverSentLetsAClosingThreadWaitForTheSender()
    {
        // The window's thread waits for a thread that is blocked in send: deliverSent lets the
        // send run, so the wait ends without the event loop.
        QFETCH(bool, several);
        QtCommWindow window;
        std::atomic<int> runs{0};
        window.setWindowProcedure([&](uint32_t, uintptr_t, intptr_t) {
            ++runs;
            return intptr_t(1);
        });
        CommWindow* handle = window.handle();
        std::atomic<bool> stop{false};
        std::atomic<bool> senderEnded{false};
        const CommMessage bytes[3] = {{WM_COMM_BYTE, 0, 0}, {WM_COMM_BYTE, 0, 0}, {WM_COMM_BYTE, 0, 0}};
        std::thread sender([&] {
            while (!stop) {
                if (several)
                    handle->sendSeveral(handle, bytes, 3);
                else
                    handle->send(handle, WM_COMM_BYTE, 0, 0);
            }
            senderEnded = true;
        });
        // This thread never enters the event loop. Each deliverSent call runs the sends that are
        // waiting, so `runs` climbs.
        while (runs < 20)
            handle->deliverSent(handle);
        stop = true;
        // After stop, the sender may still be blocked in one last send. Delivering until it leaves
        // its loop keeps the join below from waiting forever.
        while (!senderEnded)
            handle->deliverSent(handle);
        sender.join();
        QVERIFY(runs >= 20);
    }

    void aSwappedProcedureCallsThePreviousOne()
    {
        QtCommWindow window;
        window.setWindowProcedure([](uint32_t message, uintptr_t, intptr_t) { return intptr_t(message); });
        CommWindow* handle = window.handle();
        // Swapping handle->proc changes how the raw handle dispatches. The procedure set with
        // setWindowProcedure is now reached only through previousProc.
        previousProc = handle->proc;
        handle->proc = &swappedProc;
        const uint8_t byte = 0x41;
        const CommByteRecord record{0, 1, &byte};
        std::atomic<intptr_t> fromThread{0};
        std::thread sender(
            [&] { fromThread = handle->send(handle, WM_COMM_BYTE, uintptr_t(handle), intptr_t(&record)); });
        QTRY_VERIFY_WITH_TIMEOUT(fromThread != 0, 5000);
        sender.join();
        QCOMPARE(fromThread.load(), intptr_t(1000 + 0x41));
        // 77 is not WM_COMM_BYTE, so it passes through previousProc to the lambda, which returns
        // the message itself. previousCalls ends at 1 because the byte message never reached
        // previousProc.
        QCOMPARE(handle->send(handle, 77, 0, 0), intptr_t(77));
        QCOMPARE(previousCalls.load(), 1);
    }

    void messageBoxesAreShownOnTheWindowThread()
    {
        QtCommWindow window;
        QStringList shown;
        QThread* const windowThread = QThread::currentThread();
        bool wrongThread = false;
        // The hook is used in place of a real box and captures this test's locals, so it is
        // cleared at 190, before they go.
        setMsgBoxHook([&](const QString& text, QMessageBox::Icon icon, const QString& title) {
            wrongThread = wrongThread || QThread::currentThread() != windowThread;
            shown << QStringLiteral("%1|%2|%3").arg(text, title).arg(int(icon));
        });
        CommWindow* handle = window.handle();
        // The check at 191 expects this style value to arrive as QMessageBox::Warning and the one
        // on the other thread as Critical.
        handle->messageBox(handle, "Opened twice", "VantuWiFiComm", 0x30);
        std::atomic<bool> finished{false};
        std::thread other([&] {
            handle->messageBox(handle, "No wait event", "VantuWiFiComm", 0x10);
            finished = true;
        });
        // The other thread's messageBox blocks until this thread's event loop shows it through the
        // hook.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        other.join();
        setMsgBoxHook({});
        QCOMPARE(shown,
                 QStringList({QStringLiteral("Opened twice|VantuWiFiComm|%1").arg(int(QMessageBox::Warning)),
                              QStringLiteral("No wait event|VantuWiFiComm|%1").arg(int(QMessageBox::Critical))}));
        QVERIFY(!wrongThread);
    }
};

QTEST_MAIN(TestCommWindow)
#include "tst_comm_window_threaded.moc"
