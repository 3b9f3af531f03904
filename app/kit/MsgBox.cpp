#include "kit/MsgBox.h"

namespace orvix {

namespace {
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

void MsgBox(const QString& text, QMessageBox::Icon icon, const QString& title)
{
    if (hook()) {
        hook()(text, icon, title);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

bool MsgBoxYesNo(const QString& text, QMessageBox::Icon icon, const QString& title)
{
    if (questionHook())
        return questionHook()(text, icon, title);
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QMessageBox::Icon messageBoxIcon(uint32_t flags)
{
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
