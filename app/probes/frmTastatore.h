#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

#include "probes/ProbeRow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolBar;

namespace orvix {

class clsTastatore;
class ProbeTextBox;

// The probe editor: browses, adds, edits and deletes the rows of table Tastatore of the model's
// probe database, one row at a time, through a clsTastatore of its own. A green lamp shows that
// what is on screen is saved, a red one that it is not. Save writes only the fields that the user
// changed, and nothing into a row that another program changed since it was shown (the row is then
// shown as it is now); values that the probe rows' reader refuses are refused before they are
// written, in its words. The active probe cannot be deleted. Left through "Exit" (only with the
// green lamp) it renumbers the codes 1 to n in IdTastatore order; the close box leaves without
// saving or renumbering. On the Pramo model it edits the point-tip offsets instead of the probe
// type.
class frmTastatore : public QDialog {
    Q_OBJECT
public:
    // Opens the probe database of the facade's model (RunTimeError 91 without a facade, 53 when
    // the file does not exist) and shows its first row.
    explicit frmTastatore(QWidget* parent = nullptr);
    ~frmTastatore() override;

    // Shows the probe object's current row ("<< No record >>" for an empty table).
    void ShowRecord();
    // Empties the boxes: the numbers "0", Touch Stylus selected.
    void ClearControls();
    void GreenSemaphore();
    void RedSemaphore();
    // Checks the boxes before a save; a failure shows its message, puts the focus on the box
    // concerned and gives false.
    bool ControllaInput();
    // What is on screen has been saved (the green lamp).
    bool DataSaved() const;

    // A toolbar key: "btnTop", "btnPrev", "btnNext", "btnLast", "btnNew", "btnDel", "btnSave",
    // "btnRefresh".
    void Toolbar1_ButtonClick(const QString& key);
    // "Exit".
    void cmdEsci_Click();
    // The type options.
    void OptTouchStylus_Click();
    void OptRenny_Click();
    void OptHardProbe_Click();

    // The probe object, while the editor holds it.
    clsTastatore* probes() const { return probes_.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ProbeTextBox;

    // Stages the boxes into the probe object.
    void FormToObject();
    // Whether a box still holds the text that ShowRecord put in it (never, for a new row).
    bool untouched(const QLineEdit* box) const;
    // The type option selected.
    QRadioButton* selectedType() const;
    // The fields that the user changed on the row shown: the boxes that no longer hold what
    // ShowRecord put in them, and the type when another option is selected. Save writes only
    // these: the others keep what the table holds, byte for byte.
    ProbeFields changedFields() const;
    // What a check of the boxes says of a number box that holds no number: the row's own value
    // that the box shows untouched is named with its place.
    QString notNumberMessage(size_t box) const;
    // Codes 1 to n in IdTastatore order; false, every code as it was, when the database refused.
    bool RenumberCodes();
    // A write to the probe database that failed: its message box.
    void notWritten(const QString& text);
    void applyModelLayout();
    void selectType(QRadioButton* option);
    bool optionClickCancelled(QRadioButton* option, bool checked);
    // A number box was left holding no number: its message comes once the focus has moved, and
    // the focus goes back to it. Clicks wait for it.
    void boxLeftInvalid(ProbeTextBox* box);
    void validateLeftBox();
    bool validationPending() const { return !leftBox_.isNull(); }

    std::unique_ptr<clsTastatore> probes_;

    ProbeTextBox* txtDescrizione_ = nullptr;
    ProbeTextBox* txtCodice_ = nullptr;
    QLineEdit* txtIdTastatore_ = nullptr;
    // txtX, txtY, txtZ, txtR, txtXP, txtYP, txtZP
    std::array<ProbeTextBox*, 7> numberBoxes_{};
    QRadioButton* optTouchStylus_ = nullptr;
    QRadioButton* optRenny_ = nullptr;
    QRadioButton* optHardProbe_ = nullptr;
    std::array<QLabel*, 4> pointTipLabels_{};  // lblPunta, lblXP, lblYP, lblZP
    QLabel* imgGreen_ = nullptr;
    QLabel* imgRed_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QPushButton* cmdEsci_ = nullptr;

    // The texts that ShowRecord put into the description and number boxes.
    QHash<const QLineEdit*, QString> shownTexts_;
    // The type option that ShowRecord selected; none when it showed no row.
    QRadioButton* shownType_ = nullptr;
    QPointer<QLineEdit> leftBox_;
    bool validating_ = false;
};

}  // namespace orvix
