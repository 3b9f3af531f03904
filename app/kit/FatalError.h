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

// Tests: how the program ends after the message box (by default at once, with exit code 1). The
// hook must not return: it throws or ends the process.
void setFatalExitHook(std::function<void(int exitCode)> hook);

}  // namespace orvix
