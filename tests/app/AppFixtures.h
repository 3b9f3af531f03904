#pragma once

#include "arm/CArm.h"
#include "tests/support/RaisedError.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

class QSqlDatabase;

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvix::apptest {

using orvix::test::raisedError;

// A driver whose readings the test sets; it records what the program asks of it.
class FakeArm : public CArm {
public:
    std::string name = "Wexor";
    int16_t axes = 6;
    std::vector<bool> zeroed = std::vector<bool>(6, true);  // joint 1 to 6
    bool zeroedLeavesStateUntouched = false;                // as when the arm's exchange fails
    std::vector<int16_t> zeroedAsked;
    std::array<double, 6> coo{};   // CooX(1), CooY(1), CooZ(1), ExtX(1), ExtY(1), ExtZ(1)
    std::array<double, 3> kept{};  // ExtX(2), ExtY(2), ExtZ(2)
    int16_t codPoint = 1;
    bool buttons[3] = {false, false, false};
    std::vector<bool> streamSet;
    bool streamFails = false;

    std::string Name() const override { return name; }
    int16_t NumberOfAxis() const override { return axes; }
    int16_t IsZeroedAxis(int16_t index, bool& state) override;
    double CooX(int16_t index) const override { return point(index, 0); }
    double CooY(int16_t index) const override { return point(index, 1); }
    double CooZ(int16_t index) const override { return point(index, 2); }
    double ExtX(int16_t index) const override { return index == 2 ? kept[0] : point(index, 3); }
    double ExtY(int16_t index) const override { return index == 2 ? kept[1] : point(index, 4); }
    double ExtZ(int16_t index) const override { return index == 2 ? kept[2] : point(index, 5); }
    int16_t CodPoint() const override { return codPoint; }
    bool Button1() const override { return buttons[0]; }
    bool Button2() const override { return buttons[1]; }
    bool Button3() const override { return buttons[2]; }
    void setStream(bool Value) override;

private:
    double point(int16_t index, int slot) const;
};

// One row of table Tastatore: IdTastatore, Codice, Descrizione, X, Y, Z, R, XP, YP, ZP,
// TipoTastatore (a null QVariant for a null field).
QVariantList probeRow(int id, int code, const QString& type, double z = 0, double r = 0, double zp = 0);

// A program folder with the probe database of a fake arm's model and the facade over that arm,
// set as the program's ArmInterface while the object lives.
class ProbeWorld {
public:
    explicit ProbeWorld(const std::vector<QVariantList>& rows = {}, const std::string& model = "Wexor");
    ~ProbeWorld();
    ProbeWorld(const ProbeWorld&) = delete;
    ProbeWorld& operator=(const ProbeWorld&) = delete;

    QString databaseFile() const;
    QString folder() const { return dir_.path(); }
    FakeArm& arm() { return *arm_; }

    // Runs a statement on the database through a connection of its own.
    void execute(const QString& sql, const QVariantList& values = {}) const;
    // Rows of a query, each a list of values.
    std::vector<QVariantList> select(const QString& sql) const;
    // Table Tastatore becomes a view of its rows (makeProbeTableAView) that cannot read the rows
    // that meet `condition`: a write can so succeed and the reading after it fail.
    void readingFailsWhere(const QString& condition) const;

private:
    QTemporaryDir dir_;
    std::string model_;
    std::shared_ptr<FakeArm> arm_;
};

// A port of the loopback address that nothing listens on now, within 16 bits (as the
// "TCP local port" setting holds it).
int16_t freeLoopbackPort();

// Creates a probe database file with table Tastatore and the given rows.
void createProbeDatabase(const QString& file, const std::vector<QVariantList>& rows);

// Table Tastatore of a probe database file becomes a view of its rows, kept in table ProbeRows:
// INSTEAD OF triggers write through to them, but reading a row that meets `condition` (SQL on
// ProbeRows' fields; "0" for none) fails with the database's error "malformed JSON".
void makeProbeTableAView(const QString& file, const QString& condition = QStringLiteral("0"));

// The name of a collation that another program gave its connection to a probe database: texts
// compared without regard to case. Orvix's connections do not have it.
extern const QString OtherProgramsCollation;
// Gives a connection (another program's) the collation OtherProgramsCollation, so that it can
// declare columns with it.
void addOtherProgramsCollation(const QSqlDatabase& db);
// The next time that one of Orvix's probe connections open now waits for a lock that another
// connection holds, `meanwhile` runs inside that wait (as another program writing then); the
// connection then tries again at once. Their busy timeout gives way to this hook for the rest of
// their life; after `meanwhile` they wait for a lock as before, then give up.
void duringTheNextWait(std::function<void()> meanwhile);

// Another program puts something else in place of a probe database file while the object lives:
// text that is no database written over the file, or a folder of its name. restore() (or the
// end of the object) puts the database back as it was.
class ReplacedDatabase {
public:
    enum Kind { NoDatabase, Folder };
    ReplacedDatabase(const QString& file, Kind kind);
    ~ReplacedDatabase()
    {
        try {
            restore();
        } catch (...) {
        }
    }
    ReplacedDatabase(const ReplacedDatabase&) = delete;
    ReplacedDatabase& operator=(const ReplacedDatabase&) = delete;
    void restore();

private:
    QString file_;
    Kind kind_;
    QByteArray content_;
    bool restored_ = false;
};

}  // namespace orvix::apptest
