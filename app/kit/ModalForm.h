#pragma once

#include <QDialog>
#include <QFont>

namespace orvix {

// A modal dialog of the program with a fixed single border and no control box: no close,
// minimise or maximise box, and neither Escape nor the window manager's close ends it, so only
// its buttons do. Grey background; its size is given in twips with the border and the caption.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    ModalForm(QWidget* owner, const QString& caption, int widthTwips, int heightTwips);

    // Shows the dialog modally over its owner until it ends.
    void showModal();
    // Ends the modal display: the dialog hides and disables itself.
    void endModal();

    // The fonts of the dialogs' controls.
    static QFont verdana(double points, bool bold = false);

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};

// True while a modal dialog or message box of the program is shown (its own nested event loop
// runs).
bool modalDialogShown();

}  // namespace orvix
