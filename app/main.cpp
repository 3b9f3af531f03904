// Orvix: the program's entry.
#include <exception>
#include <memory>

#include "desktop/MouseAPI.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "text/NumberText.h"
#include "windows/EndSignals.h"
#include "windows/Main.h"
#include "windows/MainWindowBase.h"
#include "windows/OrvixApplication.h"

int main(int argc, char** argv)
{
    orvix::OrvixApplication app(argc, argv);
    orvix::DecimalSeparator();  // read from the system once, at start
    // From here on SIGTERM, SIGINT and SIGHUP end the program as "Exit" does.
    orvix::EndSignals endSignals;
    std::unique_ptr<orvix::MainWindowBase> mainWindow;
    try {
        mainWindow = orvix::Main();
    } catch (const std::exception& error) {
        orvix::endWithError(error);
    }
    if (!mainWindow) {
        // Debug mode, or a signal ended the start-up before the window was loaded.
        if (!endSignals.received())
            orvix::MsgBox(orvix::debugModeText(), QMessageBox::Information);
        return 0;
    }
    endSignals.setMainWindow(mainWindow.get());
    QObject::connect(mainWindow.get(), &orvix::MainWindowBase::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const int result = app.exec();
    endSignals.setMainWindow(nullptr);
    mainWindow.reset();
    orvix::releaseHeldMouseButtons();
    return result;
}
