#include "probes/frmRicTastatore.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>

#include "common/Conversions.h"
#include "kit/FatalError.h"
#include "kit/Twips.h"
#include "probes/ActiveProbe.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeDialogs.h"
#include "probes/ProbeQueries.h"
#include "settings/Module1.h"

namespace orvix {

namespace {

// The grid's default column width.
constexpr int DefaultColumnWidth = 960;  // twips
constexpr int GridColumns = 7;           // the fixed column and six fields

// Table Tastatore as the grid shows it: the rows carry no header text (the grid's fixed column
// holds no data) and nothing is edited.
class ProbeGridModel : public QSqlTableModel {
public:
    using QSqlTableModel::QSqlTableModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return QVariant();
        return QSqlTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QSqlTableModel::flags(index) & ~Qt::ItemIsEditable;
    }
};

}  // namespace

frmRicTastatore::frmRicTastatore(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmRicTastatore"));
    setWindowTitle(QStringLiteral("--- Select acrive probe ---"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/logo")));
    setFont(probeDialogFont());
    setProbeDialogBackground(*this);
    // The inside measures 9240 by 3495 twips: the buttons reach down to 3375.
    setFixedSize(twips(9240), twips(3495));

    // Load: the grid reads table Tastatore of the model's probe database, as it is now; a table
    // that cannot be read opens no dialog, with the database's own reason.
    const QString file = ProbeDatabaseFile();
    connection_ = std::make_unique<ProbeConnection>(file);
    {
        QSqlQuery table(connection_->database());
        if (!table.exec(QStringLiteral("SELECT * FROM Tastatore LIMIT 0")))
            raiseTableError(table.lastError(), file);
    }
    table_ = new ProbeGridModel(this, connection_->database());
    table_->setTable(QStringLiteral("Tastatore"));
    table_->setSort(0, Qt::AscendingOrder);
    table_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    if (!table_->select())
        raiseTableError(table_->lastError(), file);
    while (table_->canFetchMore())
        table_->fetchMore();
    if (table_->lastError().isValid())
        raiseTableError(table_->lastError(), file);

    // The caption lies under the grid's top left corner.
    caption_ = new QLabel(windowTitle(), this);
    caption_->setObjectName(QStringLiteral("lblCaption"));
    QFont captionFont(QStringLiteral("Arial"));
    captionFont.setPointSize(13);
    captionFont.setBold(true);
    caption_->setFont(captionFont);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setAttribute(Qt::WA_TranslucentBackground);
    caption_->setGeometry(twipsRect(120, 120, 11895, 375));

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
    grid_->setGeometry(twipsRect(120, 120, 9015, 2415));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setTabKeyNavigation(false);

    QFont bold = font();
    bold.setBold(true);
    ok_ = new QPushButton(QStringLiteral("Ok"), this);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    ok_->setGeometry(twipsRect(6120, 2640, 1455, 735));
    ok_->setFont(bold);
    ok_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cmdEsci"));
    cancel_->setGeometry(twipsRect(7680, 2640, 1455, 735));
    cancel_->setFont(bold);
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, [this] { runHandler([this] { cmdOK_Click(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { runHandler([this] { cmdEsci_Click(); }); });

    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

frmRicTastatore::~frmRicTastatore()
{
    // The grid and its model go before the connection they read through.
    grid_->setModel(nullptr);
    delete table_;
    table_ = nullptr;
}

void frmRicTastatore::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!activated_) {
        activated_ = true;
        runHandler([this] { Form_Activate(); });
    }
}

void frmRicTastatore::Form_Activate()
{
    grid_->setModel(table_);

    // Seven columns: the fixed column at a quarter of the default width, IdTastatore hidden,
    // Descrizione five times the default width.
    const int width = twips(DefaultColumnWidth);
    QHeaderView* rows = grid_->verticalHeader();
    rows->setFixedWidth((width + 2) / 4);
    QHeaderView* columns = grid_->horizontalHeader();
    columns->setDefaultSectionSize(width);
    for (int column = viewColumn(GridColumns); column < table_->columnCount(); ++column)
        grid_->setColumnHidden(column, true);
    grid_->setColumnHidden(viewColumn(1), true);
    columns->resizeSection(viewColumn(3), 5 * width);
    table_->setHeaderData(viewColumn(2), Qt::Horizontal, QStringLiteral("Code"));
    table_->setHeaderData(viewColumn(3), Qt::Horizontal, QStringLiteral("Description"));

    // The active probe's row, the one whose Codice is ActiveProbeCode, selected whole; a code that
    // names no row selects none.
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QModelIndex code = table_->index(row, viewColumn(2));
        if (code.data().isNull() || code.data().toLongLong() != ActiveProbeCode)
            continue;
        grid_->setCurrentIndex(code);
        grid_->selectRow(row);
        grid_->scrollTo(code);
        break;
    }
    grid_->setFocus(Qt::OtherFocusReason);
}

int frmRicTastatore::selectedRow() const
{
    if (!grid_->selectionModel())
        return 0;
    const QModelIndexList cells = grid_->selectionModel()->selectedIndexes();
    return cells.isEmpty() ? 0 : cells.first().row() + 1;
}

void frmRicTastatore::cmdOK_Click()
{
    const int row = selectedRow();
    if (row != 0) {
        const QString text = table_->index(row - 1, viewColumn(1)).data().toString();
        const int32_t id = toInt32(text.toStdString());
        const ActiveProbe::ReadResult chosen = ActiveProbe::instance().choose(id);
        if (!chosen)
            notChosen_ = ActiveProbe::notChosen(id, chosen);
    }
    grid_->setModel(nullptr);
    accept();
}

void frmRicTastatore::cmdEsci_Click() { reject(); }

}  // namespace orvix
