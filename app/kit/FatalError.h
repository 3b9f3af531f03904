#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace orvix {

class RunTimeError;

// An error that no handler catches ends the program: a modal message box gives its number and
// description, and on a line of its own where it came from when the error says so, then the
// program ends.
QString fatalErrorText(const std::exception& error);
[[noreturn]] void endWithError(const std::exception& error);

// Runs a handler of the program (a menu command, a timer tick, a socket event); an error that
// escapes it ends the program through endWithError.
void runHandler(const std::function<void()>& handler);

// Runs a handler that the event loop calls after the start (a tray item, a dialog's button, a
// client's command, a tick): a run-time error that escapes it goes to `refused`, which tells the
// user why and leaves things whole, and the program lives on. Any other error (no run-time error
// of the program, so no state it knows to be whole) ends the program as runHandler does, and so
// does one that `refused` itself lets through.
void runRefusing(const std::function<void()>& handler, const std::function<void(const RunTimeError&)>& refused);

// From now on (until called with false) an error that ends the program is told on standard error
// only, without its box: the system is ending the program, and nobody may be there to answer one.
void endErrorsWithoutBox(bool without = true);
// True while the box of an error that ends the program is open.
bool errorBoxOpen();

// Tests: how the program ends after the message box (by default at once, with exit code 1). The
// hook must not return: it throws or ends the process.
void setFatalExitHook(std::function<void(int exitCode)> hook);

}  // namespace orvix
