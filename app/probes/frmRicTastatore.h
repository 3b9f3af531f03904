#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

#include "probes/ProbeRow.h"

class QLabel;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace orvix {

class ProbeConnection;

// The probe selection dialog: a read-only grid of table Tastatore of the model's probe database,
// one probe a row in IdTastatore order, its columns taken by name (whatever their order in the
// table), with the active probe's row (the row whose Codice is
// ActiveProbeCode) preselected. "Ok" makes the selected row's probe active (ActiveProbeId, its
// code and offsets, read from its row now) and writes its IdTastatore into the setting "Active
// probe code"; a row that cannot be read changes nothing. "Cancel", Escape and the close box
// change nothing.
class frmRicTastatore : public QDialog {
    Q_OBJECT
public:
    // Opens the probe database of the facade's model and reads table Tastatore (RunTimeError 91
    // without a facade, 53 when the file does not exist, the database's error when the table
    // cannot be read).
    explicit frmRicTastatore(QWidget* parent = nullptr);
    ~frmRicTastatore() override;

    // Controls.
    QTableView* MSFlexGrid1() const { return grid_; }
    QPushButton* cmdOK() const { return ok_; }
    QPushButton* cmdEsci() const { return cancel_; }

    // The grid's column k (0 the fixed column, 1 IdTastatore, 2 Codice, 3 Descrizione, 4 to 6 the
    // table's next fields in its order) as a column of the view; -1 for column 0, which is the row
    // header.
    static int viewColumn(int gridColumn) { return gridColumn - 1; }
    // The data row (from 1) that the selection holds, 0 for none.
    int selectedRow() const;

    void cmdOK_Click();
    void cmdEsci_Click();
    // Why the probe chosen with "Ok" was not made active (its row gone or unreadable); empty when
    // it was, or when none was chosen.
    QString notChosen() const { return notChosen_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Activate();
    // The fields of the grid's data row `row` (from 0), by name.
    ProbeRow::FieldSource rowSource(int row) const;

    std::unique_ptr<ProbeConnection> connection_;
    QString file_;
    QStringList fields_;  // the model's columns: the grid's columns 1 to 6
    QSqlQueryModel* table_ = nullptr;
    QLabel* caption_ = nullptr;
    QTableView* grid_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool activated_ = false;
    QString notChosen_;
};

}  // namespace orvix
