#include "windows/OrvixApplication.h"

#include <exception>

#include "common/PumpPendingMessages.h"
#include "kit/FatalError.h"

namespace orvix {

OrvixApplication::OrvixApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Orvix"));
    setQuitOnLastWindowClosed(false);
    setPumpPendingMessages([] { QCoreApplication::processEvents(); });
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
