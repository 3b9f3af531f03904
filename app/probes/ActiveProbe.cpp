#include "probes/ActiveProbe.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "common/RunTimeError.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeQueries.h"
#include "probes/clsTastatore.h"
#include "settings/Module1.h"

namespace orvix {

ActiveProbe& ActiveProbe::instance()
{
    static ActiveProbe probe;
    return probe;
}

void ActiveProbe::clear()
{
    ActiveProbeId = -1;
    ActiveProbeCode = 0;
    x_ = y_ = z_ = r_ = xp_ = yp_ = zp_ = 0;
    type_ = QStringLiteral("T");
}

void ActiveProbe::selectFirst()
{
    const clsTastatore table;  // stands on the first row in IdTastatore order
    if (table.RecordCount() <= 0) {
        clear();
        return;
    }
    take([&](const char* field) { return table.GetFieldValue(QLatin1String(field)); });
}

ActiveProbe::ReadResult ActiveProbe::selectById(int32_t id) { return select(Key::Id, id); }

ActiveProbe::ReadResult ActiveProbe::selectByCode(int32_t code) { return select(Key::Code, code); }

ActiveProbe::ReadResult ActiveProbe::readRow(Key key, int32_t value, QSqlRecord& row)
{
    try {
        const QString file = ProbeDatabaseFile();
        ProbeConnection connection(file);
        QSqlQuery query(connection.database());
        // A database that cannot be read fails already here, with its own reason.
        if (!query.prepare(key == Key::Id
                               ? QStringLiteral("SELECT * FROM Tastatore WHERE IdTastatore = ?")
                               : QStringLiteral("SELECT * FROM Tastatore WHERE Codice = ? ORDER BY IdTastatore")))
            raiseTableError(query.lastError(), file);
        query.addBindValue(value);
        if (!query.exec())
            raiseTableError(query.lastError(), file);
        if (!query.next()) {
            if (query.lastError().isValid())
                raiseTableError(query.lastError(), file);
            return {Read::NoRow, QString()};
        }
        row = query.record();
    } catch (const RunTimeError& error) {
        return {Read::Failed, failureReason(error)};
    }
    return {};
}

ActiveProbe::ReadResult ActiveProbe::select(Key key, int32_t value)
{
    QSqlRecord row;
    const ReadResult read = readRow(key, value, row);
    if (read)
        take([&](const char* field) { return row.value(QLatin1String(field)); });
    return read;
}

void ActiveProbe::take(const std::function<QVariant(const char* field)>& value)
{
    ActiveProbeId = value("IdTastatore").toInt();
    ActiveProbeCode = value("Codice").toInt();
    x_ = value("X").toDouble();
    y_ = value("Y").toDouble();
    z_ = value("Z").toDouble();
    r_ = value("R").toDouble();
    type_ = value("TipoTastatore").toString();
    xp_ = value("XP").toDouble();
    yp_ = value("YP").toDouble();
    zp_ = value("ZP").toDouble();
}

ActiveProbe::ReadResult ActiveProbe::choose(int32_t id)
{
    const ReadResult read = selectById(id);
    if (read)
        SaveActiveProbeCode(id);
    return read;
}

ActiveProbe::ReadResult ActiveProbe::readCode()
{
    QSqlRecord row;
    const ReadResult read = readRow(Key::Id, ActiveProbeId, row);
    if (read)
        ActiveProbeCode = row.value(QStringLiteral("Codice")).toInt();
    return read;
}

ActiveProbe::WriteResult ActiveProbe::writeOffsets(int32_t id, double x, double y, double z)
{
    try {
        ProbeConnection connection(ProbeDatabaseFile());
        QSqlQuery query(connection.database());
        // A database that cannot be read refuses the statement already here, with its own reason.
        if (!query.prepare(QStringLiteral("UPDATE Tastatore SET X = ?, Y = ?, Z = ? WHERE IdTastatore = ?")))
            return {Written::Failed, databaseErrorText(query.lastError())};
        query.addBindValue(x);
        query.addBindValue(y);
        query.addBindValue(z);
        query.addBindValue(id);
        if (!query.exec())
            return {Written::Failed, databaseErrorText(query.lastError())};
        if (query.numRowsAffected() == 0)
            return {Written::RowGone, QString()};
    } catch (const RunTimeError& error) {
        return {Written::Failed, QString::fromStdString(error.description())};
    }
    if (id == ActiveProbeId) {
        x_ = x;
        y_ = y;
        z_ = z;
    }
    return {};
}

QString ActiveProbe::calibrationNotStored(int32_t id, const WriteResult& write)
{
    if (write.result == Written::RowGone)
        return QStringLiteral(
                   "The calibration was not stored: the probe with IdTastatore %1 is no longer in table "
                   "Tastatore of %2.")
            .arg(id)
            .arg(ProbeDatabasePath());
    return QStringLiteral("The calibration was not stored in table Tastatore, row IdTastatore %1, of %2: %3")
        .arg(id)
        .arg(ProbeDatabasePath(), write.reason);
}

QString ActiveProbe::notChosen(int32_t id, const ReadResult& read)
{
    if (read.result == Read::NoRow)
        return QStringLiteral(
                   "The chosen probe was not made active: the probe with IdTastatore %1 is no longer in table "
                   "Tastatore of %2.")
            .arg(id)
            .arg(ProbeDatabasePath());
    return QStringLiteral("The chosen probe, IdTastatore %1, was not made active: %2").arg(id).arg(read.reason);
}

}  // namespace orvix
