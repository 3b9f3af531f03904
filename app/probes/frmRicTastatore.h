#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QSqlTableModel;
class QTableView;

namespace orvix {

class ProbeConnection;

// The probe selection dialog: a read-only grid of table Tastatore of the model's probe database,
// one probe a row in IdTastatore order, with the active probe's row (the row whose Codice is
// ActiveProbeCode) preselected. "Ok" makes the selected row's probe active (ActiveProbeId) and
// writes its IdTastatore into the setting "Active probe code"; "Cancel", Escape and the close box
// change nothing.
class frmRicTastatore : public QDialog {
    Q_OBJECT
public:
    // Opens the probe database of the facade's model (RunTimeError 91 without a facade, 53 when
    // the file does not exist).
    explicit frmRicTastatore(QWidget* parent = nullptr);
    ~frmRicTastatore() override;

    // Controls.
    QTableView* MSFlexGrid1() const { return grid_; }
    QPushButton* cmdOK() const { return ok_; }
    QPushButton* cmdEsci() const { return cancel_; }

    // The grid's column k (0 the fixed column, 1 IdTastatore, 2 Codice, 3 Descrizione, 4 to 6 the
    // table's next fields) as a column of the view; -1 for column 0, which is the row header.
    static int viewColumn(int gridColumn) { return gridColumn - 1; }
    // The data row (from 1) that the selection holds, 0 for none.
    int selectedRow() const;

    void cmdOK_Click();
    void cmdEsci_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Activate();

    std::unique_ptr<ProbeConnection> connection_;
    QSqlTableModel* table_ = nullptr;
    QLabel* caption_ = nullptr;
    QTableView* grid_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool activated_ = false;
};

}  // namespace orvix
