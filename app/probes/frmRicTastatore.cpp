#include "probes/frmRicTastatore.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

#include "kit/FatalError.h"
#include "kit/Twips.h"
#include "probes/ActiveProbe.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeDialogs.h"
#include "probes/ProbeQueries.h"
#include "probes/ProbeRow.h"
#include "settings/Module1.h"

namespace orvix {

namespace {

// The grid's default column width.
constexpr int DefaultColumnWidth = 960;  // twips
constexpr int GridColumns = 7;           // the fixed column and six fields

// Table Tastatore as the grid shows it: the rows carry no header text (the grid's fixed column
// holds no data) and nothing is edited.
class ProbeGridModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return QVariant();
        return QSqlQueryModel::headerData(section, orientation, role);
    }
};

// The grid's fields by name, whatever the order of the table's columns: IdTastatore, Codice and
// Descrizione, then the table's next fields in its order, as many as the grid shows. A table
// without one of the first three cannot be shown: the error names the column, the table and the
// file.
QStringList gridFields(const QSqlRecord& table, const QString& file)
{
    QStringList fields;
    for (const ProbeField field : {ProbeField::IdTastatore, ProbeField::Codice, ProbeField::Descrizione}) {
        const QString name = ProbeRow::name(field);
        if (table.indexOf(name) < 0)
            throw RunTimeError(err::ItemNotFound, "the table has no column " + name.toStdString())
                .addWhere("Table Tastatore in " + file.toStdString());
        fields << name;
    }
    for (int i = 0; i < table.count() && fields.size() < GridColumns - 1; ++i)
        if (!fields.contains(table.fieldName(i), Qt::CaseInsensitive))
            fields << table.fieldName(i);
    return fields;
}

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
    file_ = ProbeDatabaseFile();
    connection_ = std::make_unique<ProbeConnection>(file_);
    QSqlDatabase database = connection_->database();
    {
        QSqlQuery table(database);
        if (!table.exec(QStringLiteral("SELECT * FROM Tastatore LIMIT 0")))
            raiseTableError(table.lastError(), file_);
        fields_ = gridFields(table.record(), file_);
    }
    QStringList columns;
    for (const QString& field : fields_)
        columns << database.driver()->escapeIdentifier(field, QSqlDriver::FieldName);
    table_ = new ProbeGridModel(this);
    table_->setQuery(
        QStringLiteral("SELECT %1 FROM Tastatore ORDER BY IdTastatore").arg(columns.join(QLatin1Char(','))), database);
    if (table_->lastError().isValid())
        raiseTableError(table_->lastError(), file_);
    while (table_->canFetchMore())
        table_->fetchMore();
    if (table_->lastError().isValid())
        raiseTableError(table_->lastError(), file_);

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
    // names no row selects none, and a row whose Codice is no code is never the active probe's.
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QModelIndex code = table_->index(row, viewColumn(2));
        const ProbeRow::FieldRead read = ProbeRow::readField(rowSource(row), ProbeField::Codice, file_);
        const QVariant* value = std::get_if<QVariant>(&read);
        if (!value || value->toInt() != ActiveProbeCode)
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
        // The row's IdTastatore as stored: one that is no 32-bit id cannot become ActiveProbeId.
        const ProbeRow::FieldRead read = ProbeRow::readField(rowSource(row - 1), ProbeField::IdTastatore, file_);
        if (const auto* refused = std::get_if<RunTimeError>(&read)) {
            notChosen_ = QStringLiteral("The chosen probe was not made active: ") + failureReason(*refused);
        } else {
            const int32_t id = std::get<QVariant>(read).toInt();
            const ActiveProbe::ReadResult chosen = ActiveProbe::instance().choose(id);
            if (!chosen)
                notChosen_ = ActiveProbe::notChosen(id, chosen);
        }
    }
    grid_->setModel(nullptr);
    accept();
}

void frmRicTastatore::cmdEsci_Click() { reject(); }

ProbeRow::FieldSource frmRicTastatore::rowSource(int row) const
{
    return [this, row](const QString& name) -> std::optional<QVariant> {
        const qsizetype column = fields_.indexOf(name);
        if (column < 0)
            return std::nullopt;
        return table_->index(row, static_cast<int>(column)).data(Qt::EditRole);
    };
}

}  // namespace orvix
