/*
 * Holds the program's single active probe in a function-local static and fills it from table
 * Tastatore. The selecting calls go through readRow, which opens a ProbeConnection, runs a bound
 * SELECT and turns any RunTimeError into a Failed result. select then copies the row with take
 * only when it was found, so id, code and offsets change together. selectFirst lets its errors
 * through to the caller instead. writeOffsets checks the values, writes them in a transaction
 * through writeOneRow, and updates the offsets in memory only for the active id.
 */
#include "probes/ActiveProbe.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "common/RunTimeError.h"
#include "probes/ProbeConnection.h"
#include "probes/ProbeQueries.h"
#include "probes/ProbeWrites.h"
#include "settings/Module1.h"

namespace orvix {

ActiveProbe& ActiveProbe::instance()
{
    static ActiveProbe probe;
    return probe;
}

void ActiveProbe::clear()
{
    // These two are program-wide values, not members, so clearing also changes what the rest of
    // the program reads as the probe in use.
    ActiveProbeId = -1;
    ActiveProbeCode = 0;
    x_ = y_ = z_ = r_ = xp_ = yp_ = zp_ = 0;
    type_ = QStringLiteral("T");
}

ProbeFields ActiveProbe::activeFields()
{
    // The records use the sphere's offsets, radius and type on every arm, the point tip's offsets
    // only on the arm that has one; the type is any text (an unknown one counts as a touch stylus).
    const ProbeFields fields =
        ProbeField::IdTastatore | ProbeField::Codice | ProbeRow::Sphere | ProbeField::TipoTastatore;
    // The arm name is read at each selection. select catches a RunTimeError from ArmInterface and
    // reports it as a failed read.
    return ArmInterface().Name() == "Pramo" ? fields | ProbeRow::PointTip : fields;
}

void ActiveProbe::selectFirst()
{
    const QString file = ProbeDatabaseFile();
    ProbeConnection connection(file);
    QSqlQuery query(connection.database());
    // ORDER BY with LIMIT 1 picks the smallest IdTastatore.
    if (!query.exec(QStringLiteral("SELECT * FROM Tastatore ORDER BY IdTastatore LIMIT 1")))
        raiseTableError(query.lastError(), file);
    // next() is false both at the end of the results and on an error; lastError tells which.
    if (!query.next()) {
        if (query.lastError().isValid())
            raiseTableError(query.lastError(), file);
        // An empty table leaves no probe active: id -1, code 0.
        clear();
        return;
    }
    // Nothing here catches a refusal from ProbeRow::read. take is then skipped, so the probe in
    // use stays and the error reaches the caller.
    take(ProbeRow::read(query.record(), activeFields(), file));
}

ActiveProbe::ReadResult ActiveProbe::selectById(int32_t id) { return select(Key::Id, id); }

ActiveProbe::ReadResult ActiveProbe::selectByCode(int32_t code) { return select(Key::Code, code); }

ActiveProbe::ReadResult ActiveProbe::readRow(Key key, int32_t value, ProbeFields fields, ProbeRow& row)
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
        // The value is bound, not pasted into the SQL text.
        query.addBindValue(value);
        if (!query.exec())
            raiseTableError(query.lastError(), file);
        if (!query.next()) {
            if (query.lastError().isValid())
                raiseTableError(query.lastError(), file);
            // NoRow carries an empty reason; notChosen words that case itself.
            return {Read::NoRow, QString()};
        }
        // `row` is written only here, so the caller's row is untouched on NoRow or Failed.
        row = ProbeRow::read(query.record(), fields, file);
    } catch (const RunTimeError& error) {
        // RunTimeErrors from locating the file, opening the connection, the query and the row's
        // checks all end here as Failed with failureReason. Other exception types pass through.
        return {Read::Failed, failureReason(error)};
    }
    // A default ReadResult means Found.
    return {};
}

ActiveProbe::ReadResult ActiveProbe::select(Key key, int32_t value)
{
    // The row is read into a local, so a failed or refused read leaves the active probe's fields
    // as they were.
    ProbeRow row;
    ReadResult read;
    try {
        read = readRow(key, value, activeFields(), row);
    } catch (const RunTimeError& error) {
        return {Read::Failed, failureReason(error)};  // no facade
    }
    if (read)
        take(row);
    return read;
}

void ActiveProbe::take(const ProbeRow& row)
{
    ActiveProbeId = row.IdTastatore;
    ActiveProbeCode = row.Codice;
    x_ = row.X;
    y_ = row.Y;
    z_ = row.Z;
    r_ = row.R;
    type_ = row.TipoTastatore;
    xp_ = row.XP;
    yp_ = row.YP;
    zp_ = row.ZP;
}

ActiveProbe::ReadResult ActiveProbe::choose(int32_t id)
{
    const ReadResult read = selectById(id);
    // The setting is written only after the row has become active, so it never names a choice that
    // failed.
    if (read)
        SaveActiveProbeCode(id);
    return read;
}

ActiveProbe::ReadResult ActiveProbe::readCode()
{
    ProbeRow row;
    // Only Codice is requested, so the other columns of the row are not checked, and the offsets
    // in use stay.
    const ReadResult read = readRow(Key::Id, ActiveProbeId, ProbeField::Codice, row);
    if (read)
        ActiveProbeCode = row.Codice;
    return read;
}

ActiveProbe::WriteResult ActiveProbe::writeOffsets(int32_t id, double x, double y, double z)
{
    // The check comes before any database access. For example, x = NaN returns Failed with its own
    // text, and no connection is opened.
    for (const double offset : {x, y, z})
        if (!ProbeRow::isOffset(offset))
            return {Written::Failed, QStringLiteral("the offset %1 is not finite or past %2 mm")
                                         .arg(ProbeRow::storedText(offset))
                                         .arg(ProbeRow::MaxOffset)};
    try {
        ProbeConnection connection(ProbeDatabaseFile());
        QSqlQuery query(connection.database());
        // A database that cannot be read refuses the statement already here, with its own reason.
        prepareOrRaise(query, QStringLiteral("UPDATE Tastatore SET X = ?, Y = ?, Z = ? WHERE IdTastatore = ?"));
        query.addBindValue(x);
        query.addBindValue(y);
        query.addBindValue(z);
        query.addBindValue(id);
        // The row is there, it is the only one of its id, and it holds the offsets afterwards: else
        // nothing is written.
        const FieldValues written{{QStringLiteral("X"), x}, {QStringLiteral("Y"), y}, {QStringLiteral("Z"), z}};
        // writeOneRow's checks run inside the transaction, so a missing, repeated or unchanged row
        // leaves nothing written.
        inTransaction(connection, [&] { writeOneRow(connection, query, id, written); });
    } catch (const RunTimeError& error) {
        // err::NoCurrentRecord, the row being gone, is told apart from every other failure.
        if (error.number() == err::NoCurrentRecord)
            return {Written::RowGone, QString()};
        return {Written::Failed, QString::fromStdString(error.description())};
    }
    // The memory changes only after the write succeeded. A write to another probe's row leaves the
    // active offsets alone, and R and the point tip's offsets never change here.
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
    // For a Failed read the reason already names the file and the row.
    return QStringLiteral("The chosen probe, IdTastatore %1, was not made active: %2").arg(id).arg(read.reason);
}

}  // namespace orvix
