#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace orvix {

// The program's modal message box: text, icon and title ("Orvix" when none is given).
void MsgBox(const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon,
            const QString& title = QStringLiteral("Orvix"));

// A question with the buttons Yes and No (Yes the default): true when the answer is Yes.
bool MsgBoxYesNo(const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon,
                 const QString& title = QStringLiteral("Orvix"));

// The icon of a message box's flags in the system's style (16 error, 32 question, 48 warning,
// 64 information).
QMessageBox::Icon messageBoxIcon(uint32_t flags);

// Support of the end-to-end tests: when the environment variable `variable` names a file, appends
// one line there: the title, the icon (as a number) and the text, separated by tabs, the text's
// line ends written as a backslash and "n". Without the variable nothing is written. Every box
// shown is logged so under ORVIX_MSGBOX_FILE.
void logShown(const char* variable, const QString& title, int icon, const QString& text);

// Tests: message boxes go to `hook` instead of the screen while one is set.
using MsgBoxHook = std::function<void(const QString& text, QMessageBox::Icon icon, const QString& title)>;
void setMsgBoxHook(MsgBoxHook hook);

// Tests: questions go to `hook`, which gives the answer (true for Yes), while one is set.
using QuestionHook = std::function<bool(const QString& text, QMessageBox::Icon icon, const QString& title)>;
void setQuestionHook(QuestionHook hook);

}  // namespace orvix
