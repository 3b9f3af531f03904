/*
 * Shows the program's message boxes and yes/no questions. Each call first checks its test hook,
 * held in a function-local static. A box that is really shown is logged through logShown just
 * before exec. messageBoxIcon maps the style bits of message box flags to a Qt icon.
 */
#include "kit/MsgBox.h"

#include <QFile>

namespace orvix {

namespace {
void logShownBox(const QString& title, QMessageBox::Icon icon, const QString& text)
{
    logShown("ORVIX_MSGBOX_FILE", title, int(icon), text);
}

MsgBoxHook& hook()
{
    static MsgBoxHook instance;
    return instance;
}
QuestionHook& questionHook()
{
    static QuestionHook instance;
    return instance;
}
}  // namespace

void logShown(const char* variable, const QString& title, int icon, const QString& text)
{
    const QString path = qEnvironmentVariable(variable);
    // With the variable unset or empty, nothing is opened or written.
    if (path.isEmpty())
        return;
    QFile file(path);
    // When the file cannot be opened, the line is dropped and no error is raised. A box "Orvix",
    // Critical, "a\nb" writes "Orvix\t3\ta\\nb".
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((title + QLatin1Char('\t') + QString::number(icon) + QLatin1Char('\t') +
                    QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")) + QLatin1Char('\n'))
                       .toUtf8());
}

void MsgBox(const QString& text, QMessageBox::Icon icon, const QString& title)
{
    if (hook()) {
        hook()(text, icon, title);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    // Logging comes before exec, so the line is in the file while the box waits for its answer.
    logShownBox(title, icon, text);
    box.exec();
}

bool MsgBoxYesNo(const QString& text, QMessageBox::Icon icon, const QString& title)
{
    if (questionHook())
        return questionHook()(text, icon, title);
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default, so Enter answers Yes.
    box.setDefaultButton(QMessageBox::Yes);
    logShownBox(title, icon, text);
    return box.exec() == QMessageBox::Yes;
}

QMessageBox::Icon messageBoxIcon(uint32_t flags)
{
    // Only the bits 0xF0 count. For example, 0x34 masks to 0x30 and gives Warning; 0x50 gives
    // NoIcon.
    switch (flags & 0xF0u) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

void setMsgBoxHook(MsgBoxHook newHook) { hook() = std::move(newHook); }

void setQuestionHook(QuestionHook newHook) { questionHook() = std::move(newHook); }

}  // namespace orvix
