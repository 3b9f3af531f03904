#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

#include "probes/ProbeRow.h"

class QSqlRecord;

namespace orvix {

// The active probe of the program: the one place that knows which probe is in use and what its
// row holds. It selects a probe by its IdTastatore or by its Codice, reading the row from the
// probe database, and writes calibrated offsets into a row by id. The windows, the dialogs and the
// data server read the probe in use here when they use it, so no copy of it can fall behind. Its id
// and code are the program-wide ActiveProbeId and ActiveProbeCode, which only this class writes once
// the settings are read.
//
// A row becomes active only when every field that the records use holds a value of its type
// (ProbeRow): its IdTastatore and Codice, X, Y, Z, R and TipoTastatore, and on an arm with a point
// tip (the Pramo) XP, YP and ZP too. A row that fails is refused with the reason, naming the row,
// the field and the value, and the probe in use stays.
class ActiveProbe {
public:
    // The program's one active probe.
    static ActiveProbe& instance();

    // What a write of offsets came to.
    enum class Written { Stored, RowGone, Failed };
    struct WriteResult {
        Written result = Written::Stored;
        QString reason;  // the database's own text when it failed
    };

    double X() const { return x_; }
    double Y() const { return y_; }
    double Z() const { return z_; }
    double R() const { return r_; }
    QString Type() const { return type_; }
    // The point tip's offsets (the Pramo's).
    double XP() const { return xp_; }
    double YP() const { return yp_; }
    double ZP() const { return zp_; }

    // No probe active: id -1, code 0, zero offsets, touch stylus.
    void clear();
    // What a read of a probe's row came to: found, no such row (the table was read), or the
    // database could not be read.
    enum class Read { Found, NoRow, Failed };
    struct ReadResult {
        Read result = Read::Found;
        QString reason;  // when it failed: the database's own text and where (failureReason)
        explicit operator bool() const { return result == Read::Found; }
    };

    // The first row in IdTastatore order becomes active; with an empty table none is. The probe
    // table's errors, and the refusal of a first row that cannot be made active, go to the caller.
    void selectFirst();
    // The row of this IdTastatore (or Codice) becomes active. When no row has it, the database
    // cannot be read or the row is refused (Failed, with the reason), the probe in use stays as it
    // was: its id, code and offsets change together or not at all.
    ReadResult selectById(int32_t id);
    ReadResult selectByCode(int32_t code);
    // The selection dialog's choice: the row of this IdTastatore is read and becomes the active
    // probe, written to the setting "Active probe code". When it cannot be read (gone, or the
    // database failed) nothing changes.
    ReadResult choose(int32_t id);
    // Reads the active probe's code again (the editor may have renumbered the codes); its offsets
    // in use stay. The code stays too when its row is gone, cannot be read or holds no 32-bit code.
    ReadResult readCode();

    // Writes offsets X, Y, Z into the row of IdTastatore `id` (whole: ids of active probes are
    // 32-bit), and nothing else. When that row is the active probe's, its offsets in use become
    // them. Offsets that the row could not hold (not finite, past ProbeRow::MaxOffset) are refused
    // (Failed) and nothing is written. The write is the probe editor's write of one row
    // (writeOneRow): no row of that id is RowGone; more than one, or a row that did not keep the
    // offsets (a trigger dropped the write), is Failed and nothing is written.
    WriteResult writeOffsets(int32_t id, double x, double y, double z);

    // The message box texts of a calibration that was not stored.
    static QString calibrationNotStored(int32_t id, const WriteResult& write);
    // The message box text of a chosen probe that was not made active.
    static QString notChosen(int32_t id, const ReadResult& read);

private:
    ActiveProbe() = default;
    enum class Key { Id, Code };
    // Reads the `fields` of the first row whose IdTastatore (or Codice) is `value`.
    static ReadResult readRow(Key key, int32_t value, ProbeFields fields, ProbeRow& row);
    ReadResult select(Key key, int32_t value);
    // The fields that a row needs to become active on the facade's arm.
    static ProbeFields activeFields();
    // Takes the active probe from a row read with activeFields().
    void take(const ProbeRow& row);

    double x_ = 0, y_ = 0, z_ = 0, r_ = 0;
    QString type_ = QStringLiteral("T");
    double xp_ = 0, yp_ = 0, zp_ = 0;
};

}  // namespace orvix
