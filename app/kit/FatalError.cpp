/*
 * Turns an exception that no handler caught into the end of the program. fatalErrorText formats
 * it. endWithError prints it on standard error, releases held mouse buttons, shows the box unless
 * boxes are off, and exits with code 1 through the test hook or _Exit. runRefusing nests a
 * RunTimeError catch inside runHandler. Other exceptions, and any that `refused` throws, therefore
 * still reach endWithError. withoutBox and boxesOpen are file-wide state shared by these
 * functions.
 */
#include "kit/FatalError.h"

#include <cstdio>
#include <cstdlib>

#include "common/RunTimeError.h"
#include "desktop/MouseAPI.h"
#include "kit/MsgBox.h"

namespace orvix {

namespace {
std::function<void(int)>& exitHook()
{
    static std::function<void(int)> instance;
    return instance;
}
bool withoutBox = false;
int boxesOpen = 0;
}  // namespace

QString fatalErrorText(const std::exception& error)
{
    if (const auto* runTime = dynamic_cast<const RunTimeError*>(&error)) {
        QString text = QStringLiteral("Run-time error '%1':\n\n%2")
                           .arg(runTime->number())
                           .arg(QString::fromLocal8Bit(runTime->what()));
        // An empty where() adds no blank line and no location.
        if (!runTime->where().empty())
            text += QStringLiteral("\n\n") + QString::fromStdString(runTime->where());
        return text;
    }
    return QStringLiteral("Unexpected error:\n\n%1").arg(QString::fromLocal8Bit(error.what()));
}

void endWithError(const std::exception& error)
{
    const QString text = fatalErrorText(error);
    // For example, "Run-time error '5':\n\nText" prints as "Run-time error '5': Text".
    std::fprintf(stderr, "Orvix: %s\n", qPrintable(QString(text).replace(QStringLiteral("\n\n"), QStringLiteral(" "))));
    // The desktop's buttons first: the box may wait long for its answer.
    releaseHeldMouseButtons();
    if (!withoutBox) {
        // This is a counter, not a flag, so an error raised inside the box's own event loop keeps
        // errorBoxOpen true until the last box closes.
        ++boxesOpen;
        MsgBox(text, QMessageBox::Critical, QStringLiteral("Orvix"));
        --boxesOpen;
    }
    if (exitHook())
        exitHook()(1);
    // _Exit skips atexit handlers and static destructors, so the stdio buffers are flushed by hand
    // first.
    std::fflush(nullptr);
    std::_Exit(1);
}

void runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        endWithError(error);
    }
}

void runRefusing(const std::function<void()>& handler, const std::function<void(const RunTimeError&)>& refused)
{
    runHandler([&] {
        try {
            handler();
        } catch (const RunTimeError& error) {
            // An exception thrown here leaves the inner try and is caught by runHandler's catch.
            refused(error);
        }
    });
}

void endErrorsWithoutBox(bool without) { withoutBox = without; }

bool errorBoxOpen() { return boxesOpen > 0; }

void setFatalExitHook(std::function<void(int)> hook) { exitHook() = std::move(hook); }

}  // namespace orvix
