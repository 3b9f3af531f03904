/*
 * Sets up the application object so the link code can pump and wait on the event loop. Any
 * std::exception thrown from an event handler goes to endWithError.
 */
#include "windows/OrvixApplication.h"

#include <QTimer>

#include <exception>

#include "common/PumpPendingMessages.h"
#include "kit/FatalError.h"

namespace orvix {

OrvixApplication::OrvixApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Orvix"));
    setQuitOnLastWindowClosed(false);
    setPumpPendingMessages([] { QCoreApplication::processEvents(); });
    // Blocks in the event loop until events come or the time is up.
    setWaitForPendingMessages([](std::chrono::milliseconds wait) {
        // If nothing else arrives first, the single-shot timer's event ends the wait at the
        // deadline; being precise, it is not rounded to a coarser interval.
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.start(wait);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
}

bool OrvixApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        endWithError(error);
    }
}

}  // namespace orvix
