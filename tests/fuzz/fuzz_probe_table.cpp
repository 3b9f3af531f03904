// The probe table opened on a damaged probe database: the input is either the database file's
// bytes (truncated, overwritten, another file altogether) or, when it starts with the line "SQL",
// statements that build the file (another schema, other column types, nulls, odd values). The
// table is then used as the program uses it: opened, read row by row as the main window and the
// data server's probe list read it, searched, and written. Every failure must come out as a
// numbered run-time error.
#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "probes/ProbeQueries.h"
#include "probes/clsTastatore.h"
#include "tcp/CServerTCP.h"
#include "tests/support/ScratchFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdint>
#include <memory>
#include <string>

using namespace orvix;

namespace {

// The arm whose model names the probe database "Fuzz.mdb".
class NamedArm : public CArm {
public:
    std::string Name() const override { return "Fuzz"; }
};

const test::ScratchProgramFolder* folder = nullptr;

QString databaseFile() { return QString::fromStdString(folder->file("Fuzz.mdb")); }

void removeDatabase()
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(databaseFile() + QLatin1String(suffix));
}

// Builds the database file from statements separated by ";". Statements that would reach other
// files are left out.
void buildDatabase(const QString& script)
{
    const QString lower = script.toLower();
    if (lower.contains(QLatin1String("attach")) || lower.contains(QLatin1String("vacuum")))
        return;
    const QString name = QStringLiteral("orvix-fuzz-build");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile());
        if (db.open()) {
            QSqlQuery query(db);
            for (const QString& statement : script.split(QLatin1Char(';')))
                query.exec(statement);
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

template <typename Call>
void tolerated(Call&& call)
{
    try {
        call();
    } catch (const RunTimeError&) {
    }
}

const QString Fields[] = {
    QStringLiteral("IdTastatore"),
    QStringLiteral("Codice"),
    QStringLiteral("Descrizione"),
    QStringLiteral("X"),
    QStringLiteral("Y"),
    QStringLiteral("Z"),
    QStringLiteral("R"),
    QStringLiteral("XP"),
    QStringLiteral("YP"),
    QStringLiteral("ZP"),
    QStringLiteral("TipoTastatore"),
};

void useTable()
{
    clsTastatore table;
    // The main window's load: the first row's probe, then every row as the editor shows them.
    table.MoveFirst();
    for (int32_t i = 0; i < table.RecordCount() && i < 50; ++i) {
        for (const QString& field : Fields) {
            tolerated([&] {
                const QVariant value = table.GetFieldValue(field);
                value.toDouble();
                value.toInt();
                value.toString();
            });
        }
        table.MoveNext();
    }
    table.MovePrevious();
    table.MoveLast();
    // A client's choice of probe code, and the search the start-up makes for the active probe.
    tolerated([&] {
        table.Search(FormatParams(QStringLiteral("SELECT * FROM Tastatore where Codice=%x"), QVariantList{2}));
    });
    tolerated([&] {
        table.Search(FormatParams(QStringLiteral("SELECT * FROM Tastatore where IdTastatore=%x"), QVariantList{1}));
    });
    tolerated([&] { table.Refresh(); });
    // The editor: a changed field, a new probe, a deletion.
    tolerated([&] {
        table.SetFieldValue(QStringLiteral("X"), QStringLiteral("1.5"));
        table.SetFieldValue(QStringLiteral("TipoTastatore"), QVariant());
        table.Update();
    });
    tolerated([&] {
        table.Add();
        table.setDescrizione(QStringLiteral("fuzz"));
        table.setTipoTastatore(QStringLiteral("T"));
        table.setR(2);
        table.Save();
    });
    tolerated([&] { table.Delete(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    static const test::ScratchProgramFolder scratch("orvix-fuzz-probes");
    folder = &scratch;
    setBeepHook([] {});
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    ArmInterface().setKelmo_Arm(std::make_shared<NamedArm>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    removeDatabase();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (input.startsWith("SQL\n")) {
        buildDatabase(QString::fromUtf8(input.mid(4)));
    } else {
        QFile file(databaseFile());
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            return 0;
    }
    if (!QFile::exists(databaseFile()))
        return 0;
    tolerated(useTable);
    // The data server's probe list, of probe ends and of probe balls.
    CServerTCP server;
    tolerated([&] { server.SetProbeList(false); });
    tolerated([&] { server.SetProbeList(true); });
    return 0;
}
