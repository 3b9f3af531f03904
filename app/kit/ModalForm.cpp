/*
 * Sets up the program's modal dialogs: title-only decoration, a fixed size from twips and a grey
 * window palette. closeEvent ignores the close and reject does nothing, so Escape and the window
 * manager cannot end the dialog. showModal enables the dialog and runs exec; endModal hides it,
 * which ends exec, then disables it.
 */
#include "kit/ModalForm.h"

#include <QApplication>
#include <QCloseEvent>

#include <algorithm>

#include "kit/Twips.h"

namespace orvix {

ModalForm::ModalForm(QWidget* owner, const QString& caption, int widthTwips, int heightTwips)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(caption);
    setModal(true);
    // For example, 4800 by 3600 twips become 320 - 6 = 314 by 240 - 26 = 214 pixels.
    setFixedSize(twips(widthTwips) - 6, twips(heightTwips) - 26);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(palette);
}

void ModalForm::showModal()
{
    // Enabling first undoes the disable left by an earlier endModal, so the same dialog can be
    // shown again.
    setEnabled(true);
    exec();
}

void ModalForm::endModal()
{
    hide();
    setEnabled(false);
}

QFont ModalForm::verdana(double points, bool bold)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void ModalForm::closeEvent(QCloseEvent* event) { event->ignore(); }

bool modalDialogShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    // A top-level window counts only while it is visible and has a modality, as exec gives dialogs
    // and message boxes.
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* window) { return window->isVisible() && window->isModal(); });
}

}  // namespace orvix
