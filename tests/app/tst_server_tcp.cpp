/*
 * Exercises the TCP server end to end over the loopback: each test builds a probe table and a fake
 * arm through ProbeWorld, starts a CServerTCP on a free port and talks to it through a TcpClient
 * or a raw socket. A command the client sends sets the server's send mode, and the next
 * SendKelmoData call emits one record for that mode: point records ':A:…:Z' by default, or, once,
 * the probe list ':B:…:Z' or the active probe's radius ':C:…:Z', after which points follow again.
 * SetProbeList reads the table into the list the server keeps, and refuses a row it cannot hold
 * while keeping the earlier list. Further tests bound the server's output and input, serve one
 * client at a time, keep a pending request across reconnections and listen on the loopback only.
 */
#include "AppFixtures.h"
#include "DataServerFixtures.h"

#include "arm/ArmReading.h"
#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"
#include "tests/support/CommaLocale.h"
#include "text/NumberText.h"

#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using orvix::CServerTCP;
using orvix::CSocketControl;
using orvix::apptest::probeRow;
using orvix::apptest::ProbeWorld;
using orvix::apptest::raisedError;

using Client = orvix::apptest::TcpClient;

namespace {

// Bytes the program's heap holds now (a sanitizer's own allocator is not seen here).
qint64 heapInUse()
{
    // uordblks counts bytes in use in the heap arenas and hblkhd the bytes in mmapped blocks; only
    // the difference between two calls is used, so their absolute size does not matter.
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

}  // namespace

// Each slot runs on a fresh world and server: init resets the beep counter, the beep hook and the
// global active probe code, and cleanup destroys the server first, then the world.
class ServerTcpTest : public QObject {
    Q_OBJECT

private:
    // Probe table in a database file plus the fake arm; rebuilt by start or by the test itself.
    std::unique_ptr<ProbeWorld> world;
    std::unique_ptr<CServerTCP> server;
    // Counts calls to the beep hook installed in init; with the default two-row table
    // SetProbeList(false) leaves it at 1, while an empty table leaves it at 0.
    int beeps = 0;

    // A server listening on a free port over a table of probes, and a connected client.
    std::unique_ptr<Client> start(const std::vector<QVariantList>& rows = {probeRow(1, 1, "T", 12.5, 1.5),
                                                                           probeRow(2, 2, "R", -3.0, 0.25)})
    {
        // TcpLocalPort is a global, so it is set before the server is built and Inizializza starts
        // listening on it.
        world = std::make_unique<ProbeWorld>(rows);
        orvix::TcpLocalPort = orvix::apptest::freeLoopbackPort();
        server = std::make_unique<CServerTCP>();
        server->Inizializza();
        return connectClient();
    }

    std::unique_ptr<Client> connectClient()
    {
        auto client = std::make_unique<Client>(orvix::TcpLocalPort);
        // Waits up to 5 s for both ends, the client's own flag and the server socket's state 7; a
        // null result lets the caller's QVERIFY fail the test instead of sending into nothing.
        if (!QTest::qWaitFor([&] { return client->connected() && server->Socket().State() == 7; }, 5000))
            return nullptr;
        return client;
    }

    // What the fake arm holds now, read as a tick reads it after its poll.
    static orvix::ArmReading lastPoll()
    {
        // With no arm interface a null pointer is passed, so the same reading path serves tests
        // whose world has no arm.
        return orvix::ArmReading::Read(orvix::HasArmInterface() ? &orvix::ArmInterface() : nullptr);
    }

    // Sends a command and waits until the server has handled its arrival.
    void command(Client& client, const QByteArray& text)
    {
        // The spy is attached before sending so a quick arrival is not missed; Socket() returns a
        // const reference, hence the const_cast to connect to its signal.
        QSignalSpy arrivals(const_cast<CSocketControl*>(&server->Socket()), &CSocketControl::DataArrival);
        client.send(text);
        // A failing QVERIFY returns only from this helper, so the calling test carries on and
        // usually fails on its next check.
        QVERIFY(arrivals.wait(5000));
    }

private slots:
    void init()
    {
        beeps = 0;
        orvix::setBeepHook([this] { ++beeps; });
        // The active probe code is global and would otherwise carry one test's probe into the next
        // test's radius.
        orvix::ActiveProbeCode = 0;
    }

    void cleanup()
    {
        server.reset();
        world.reset();
        orvix::setBeepHook(nullptr);
    }

    void pointRecordsCarryTheLastPoll()
    {
        auto client = start();
        QVERIFY(client);
        auto& arm = world->arm();
        // The values show the number format: 1.5e-7 goes out as 1.5E-07, 1e15 as 1E+15, 0 without
        // decimals and 2/3 with 15 significant digits as 0.666666666666667.
        arm.coo = {1.5, -2.25, 1.5e-7, 1e15, 0.0, 100.125};
        arm.kept = {-0.5, 123456.789, 2.0 / 3.0};
        arm.codPoint = 2;
        arm.buttons[0] = true;
        arm.buttons[2] = true;
        server->SendKelmoData(lastPoll());
        // Layout expected: six coordinates, three kept values, the point code 2, then the three
        // buttons as 1, 0, 1.
        QCOMPARE(client->record(),
                 QByteArray(":A:1.5:-2.25:1.5E-07:1E+15:0:100.125:-0.5:123456.789:0.666666666666667:2:1:0:1:Z"));
        // Only the point code and the first button change, and the second record shows both, so
        // each record is built from the reading passed in.
        arm.codPoint = 1;
        arm.buttons[0] = false;
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(),
                 QByteArray(":A:1.5:-2.25:1.5E-07:1E+15:0:100.125:-0.5:123456.789:0.666666666666667:1:0:0:1:Z"));
    }

    void probeListIsSentOnceOnRequest()
    {
        auto client = start();
        QVERIFY(client);
        // false selects the Z and R columns; each entry is sent as type, Z, R, e.g. T:12.5:1.5.
        server->SetProbeList(false);
        QCOMPARE(beeps, 1);  // the run over the table ends past its last row
        // ':B' only changes the mode; the list goes out on the next SendKelmoData, whose 6 and 1
        // come from asking the arm about axes 1 to 6, all zeroed.
        command(*client, ":B");
        QCOMPARE(server->SendMode(), QString("B"));
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:1:T:12.5:1.5:R:-3:0.25:Z"));
        QCOMPARE(world->arm().zeroedAsked, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
        // The list is sent once: the record after it is a point record again.
        server->SendKelmoData(lastPoll());
        QVERIFY(client->record().startsWith(":A:"));
    }

    void zeroFlagStopsAtTheFirstAxisNotZeroed()
    {
        auto client = start();
        QVERIFY(client);
        server->SetProbeList();
        auto& arm = world->arm();

        // Axis 3 is the first not zeroed, so the flag is 0 and axes 4 to 6 are never asked.
        arm.zeroed[2] = false;
        // A trailing colon after the letter is accepted.
        command(*client, ":B:");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:0:T:12.5:1.5:R:-3:0.25:Z"));
        QCOMPARE(arm.zeroedAsked, (std::vector<int16_t>{1, 2, 3}));

        // A call that leaves the state untouched keeps the value before it: false at the start.
        arm.zeroedAsked.clear();
        arm.zeroedLeavesStateUntouched = true;
        command(*client, ":B:");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:0:T:12.5:1.5:R:-3:0.25:Z"));
        QCOMPARE(arm.zeroedAsked, (std::vector<int16_t>{1}));

        arm.axes = 0;
        // The letter is taken from the field after the first colon, so the leading "x" is ignored;
        // with 0 axes none is asked and the flag stays 1.
        command(*client, "x:B");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:0:1:T:12.5:1.5:R:-3:0.25:Z"));
    }

    void emptyOrMissingProbeListSendsOneEmptyEntry()
    {
        auto client = start({});
        QVERIFY(client);
        // No list filled yet.
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        // With no rows the list still carries one entry with an empty type and 0 for both numbers.
        QCOMPARE(client->record(), QByteArray(":B:6:1::0:0:Z"));
        command(*client, ":C:1");
        server->SendKelmoData(lastPoll());
        // No row is found for code 1, so the radius sent is 0.
        QCOMPARE(client->record(), QByteArray(":C:0:Z"));

        server->SetProbeList();
        QCOMPARE(beeps, 0);
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:1::0:0:Z"));
    }

    void probeListOfPointTipsAndOfANullType()
    {
        // The second row's last field is the type, given as NULL; it goes out as an empty type.
        auto client = start(
            {probeRow(1, 1, "H", 5.0, 2.0, 7.5), {2, 2, "NULL TYPE", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, QVariant()}});
        QVERIFY(client);
        // true selects the point tips: ZP is sent in place of Z and the radius is 0, so H goes out
        // as H:7.5:0.
        server->SetProbeList(true);
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:1:H:7.5:0::0:0:Z"));
        server->SetProbeList(false);
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:1:H:5:2::0:0:Z"));
    }

    void probeListOfMoreRowsThanSixteenBitsCount()
    {
        auto client = start({probeRow(1, 1, "T", 12.5, 1.5)});
        QVERIFY(client);
        // The recursive query adds rows 2 to 32770, each with Z = i·0.25, R = 0.5 and type R; with
        // row 1 that makes 32770 rows, more than a signed 16-bit count holds.
        world->execute(
            "INSERT INTO Tastatore WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 32770) SELECT i, i, '', 0, 0, i * 0.25, 0.5, 0, 0, 0, 'R' FROM n");
        server->SetProbeList();
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        const QByteArray list = client->record();
        QVERIFY(list.startsWith(":B:6:1:T:12.5:1.5:R:0.5:0.5:"));
        // The last row has i = 32770, so its Z is 32770 × 0.25 = 8192.5.
        QVERIFY(list.endsWith(":R:8192.5:0.5:Z"));
        // Three colons before the entries (":B", ":6", ":1"), three per entry, and one before the
        // closing Z: 3 + 3·32770 + 1 colons.
        QCOMPARE(list.count(':'), 3 + 3 * 32770 + 1);
        // 32770 lies past the signed 16-bit range, yet its row is found and its radius 0.5 is
        // sent.
        orvix::ActiveProbeCode = 32770;
        command(*client, ":C:1");  // nothing here handles NewActiveProbe: the active code stays
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":C:0.5:Z"));
    }

    // A row whose type, Z or R (ZP for the point tips) its field cannot hold refuses the whole
    // list, naming the row, the field and the value: the client keeps the list it had, and no
    // probe is sent that is not in the table.
    void aProbeListValueItsFieldCannotHoldRefusesTheList_data()
    {
        // change is the SQL applied to row 7; endOfProbe picks the point-tip or the Z/R run; the
        // last three columns are the expected error number, description and the field as the
        // where-text spells it.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("endOfProbe");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("field");  // as the where-text names it
        // Text values appear in the where-text in double quotes, not in the single quotes of the
        // SQL.
        QTest::newRow("text ZP") << "ZP = '2.5 mm'" << true << 13 << "a text where a number belongs"
                                 << "ZP = \"2.5 mm\"";
        QTest::newRow("NULL Z") << "Z = NULL" << false << 13 << "no value (NULL) where a number belongs"
                                << "Z = NULL";
        QTest::newRow("NULL ZP") << "ZP = NULL" << true << 13 << "no value (NULL) where a number belongs"
                                 << "ZP = NULL";
        QTest::newRow("comma Z") << "Z = '0,352'" << false << 13 << "a text where a number belongs"
                                 << "Z = \"0,352\"";
        // SQLite reads 9e999 as an infinite real, which the where-text writes as Infinity.
        QTest::newRow("infinite R") << "R = 9e999" << false << 6 << "not a finite number"
                                    << "R = Infinity";
        // 1e300 is finite but past the 10000 mm limit, so it is refused with its own number.
        QTest::newRow("huge Z") << "Z = 1e300" << false << 6 << "past 10000 mm, beyond the reach of any arm"
                                << "Z = 1e+300";
        QTest::newRow("bytes as type") << "TipoTastatore = x'54'" << false << 13 << "bytes where a text belongs"
                                       << "TipoTastatore = x'54'";
    }
    void aProbeListValueItsFieldCannotHoldRefusesTheList()
    {
        QFETCH(QString, change);
        QFETCH(bool, endOfProbe);
        auto client = start({probeRow(1, 1, "T", 1.0, 1.0, 2.0), probeRow(7, 2, "R", 3.0, 0.5, 4.0)});
        QVERIFY(client);
        // The first run succeeds and fills the list the client must still receive after the second
        // run fails.
        server->SetProbeList(endOfProbe);
        world->execute("UPDATE Tastatore SET " + change + " WHERE IdTastatore = 7");
        // The failing run follows the UPDATE and runs in the same mode as the first, so only the
        // changed field can cause the error.
        const auto error = orvix::test::raised([&] { server->SetProbeList(endOfProbe); });
        QTEST(error.number, "number");
        QTEST(QString::fromStdString(error.description), "description");
        QFETCH(QString, field);
        QCOMPARE(QString::fromStdString(error.where),
                 "Table Tastatore, IdTastatore 7, field " + field + " in " + world->databaseFile());
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        // Point tips send ZP and a radius of 0; the Z/R run sends both columns, so each mode shows
        // its own list from before the change.
        QCOMPARE(client->record(),
                 endOfProbe ? QByteArray(":B:6:1:T:2:0:R:4:0:Z") : QByteArray(":B:6:1:T:1:1:R:3:0.5:Z"));
    }

    void aMissingColumnRefusesTheListAndOnlyTheColumnsReadCount()
    {
        start({probeRow(1, 1, "T", 1.0, 1.0, 2.0)});
        // Both values are unreadable but sit in columns neither run reads, so neither call below
        // raises.
        world->execute("UPDATE Tastatore SET XP = 'abc', Descrizione = x'00'");
        server->SetProbeList(false);  // neither is read
        server->SetProbeList(true);
        // After R is dropped only the Z/R run reads the missing column; the error names the first
        // row it reaches, row 1.
        world->execute("ALTER TABLE Tastatore DROP COLUMN R");
        server->SetProbeList(true);  // R is not read for the point tips
        const auto error = orvix::test::raised([&] { server->SetProbeList(false); });
        QCOMPARE(error.number, 3265);
        QCOMPARE(error.description, std::string("the table has no column R"));
        QCOMPARE(error.where, "Table Tastatore, IdTastatore 1, field R in " + world->databaseFile().toStdString());
    }

    void probeRequestRaisesNewActiveProbeAndSendsItsRadius()
    {
        auto client = start({probeRow(1, 1, "T", 0, 1.5), probeRow(2, 2, "R", 0, 0.25), probeRow(3, 3, "H", 0, 3e-5)});
        QVERIFY(client);
        server->SetProbeList();
        QList<int16_t> requested;
        // The lambda runs while the arrival is handled, so requested is filled before command()
        // returns.
        connect(server.get(), &CServerTCP::NewActiveProbe, this, [&](int16_t code) {
            requested << code;
            if (code >= 1 && code <= 3)  // as the main window does for a code the table has
                orvix::ActiveProbeCode = code;
        });
        orvix::ActiveProbeCode = 1;

        command(*client, ":C:3");
        QCOMPARE(requested, QList<int16_t>{3});
        server->SendKelmoData(lastPoll());
        // 3e-5 is formatted as 3E-05, as in point records.
        QCOMPARE(client->record(), QByteArray(":C:3E-05:Z"));
        server->SendKelmoData(lastPoll());
        QVERIFY(client->record().startsWith(":A:"));

        // A code no row has keeps the previous probe, whose radius is sent.
        command(*client, ":C:9");
        // The signal still carries 9; the handler ignores it, so the active code stays 3.
        QCOMPARE(requested, (QList<int16_t>{3, 9}));
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":C:3E-05:Z"));

        command(*client, ":C:1.5");  // rounded half to even
        // 1.5 rounds to the even 2, whose radius 0.25 is sent next.
        QCOMPARE(requested.last(), int16_t(2));
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":C:0.25:Z"));

        // An active code beyond the list sends the radius 0.
        orvix::ActiveProbeCode = 7;
        command(*client, ":C:7");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":C:0:Z"));
    }

    // Under a system whose decimal separator is "," (QApplication then sets the C library's
    // locale from LANG too) records carry commas and a probe code is read with one.
    void numbersFollowTheSystemsCommaSeparator()
    {
        orvix::test::CommaLocale comma;
        QVERIFY2(comma.ok(), "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh");
        orvix::SetDecimalSeparator(QStringLiteral(","));
        // The guard restores the empty separator even when a check returns early, so later tests
        // send points again.
        const auto systemSeparator = qScopeGuard([] { orvix::SetDecimalSeparator(QString()); });
        auto client = start();
        QVERIFY(client);
        server->SetProbeList();
        command(*client, ":B");
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":B:6:1:T:12,5:1,5:R:-3:0,25:Z"));
        auto& arm = world->arm();
        // Fifteen significant digits of -537.94972073750046 give -537.949720737500; the trailing
        // zeros are dropped, leaving -537,9497207375.
        arm.coo = {-537.94972073750046, 2.25, 1.5e-7, 0, 0, 0};
        arm.kept = {0.5, 0, 0};
        server->SendKelmoData(lastPoll());
        QCOMPARE(client->record(), QByteArray(":A:-537,9497207375:2,25:1,5E-07:0:0:0:0,5:0:0:1:0:0:0:Z"));

        QList<int16_t> requested;
        connect(server.get(), &CServerTCP::NewActiveProbe, this, [&](int16_t code) { requested << code; });
        // "2,6" rounds to 3, "1,5" to the even 2, and "1.4" to 1: a point is still read under the
        // comma locale.
        command(*client, ":C:2,6:");
        command(*client, ":C:1,5");  // rounded half to even
        command(*client, ":C:1.4");
        QCOMPARE(requested, (QList<int16_t>{3, 2, 1}));
    }

    void unreadableCommandsAskForPointRecords_data()
    {
        // Each text must leave no probe request and turn the mode back to A.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("code of letters") << QByteArray(":C:abc");
        QTest::newRow("no code") << QByteArray(":C");
        QTest::newRow("empty code") << QByteArray(":C:");
        // 70000 does not fit a 16-bit code, so it is treated as unreadable, not clamped.
        QTest::newRow("code beyond 16 bits") << QByteArray(":C:70000");
        QTest::newRow("no second field") << QByteArray("B");
        QTest::newRow("lower case") << QByteArray(":b");
        QTest::newRow("line end behind the letter") << QByteArray(":B\r\n");
        QTest::newRow("blank around the letter") << QByteArray(": B");
        QTest::newRow("unknown command") << QByteArray(":Q:1");
    }

    void unreadableCommandsAskForPointRecords()
    {
        QFETCH(QByteArray, text);
        auto client = start();
        QVERIFY(client);
        server->SetProbeList();
        // The mode is first set to B so that the switch back to A is visible.
        command(*client, ":B");
        QCOMPARE(server->SendMode(), QString("B"));
        QSignalSpy probes(server.get(), &CServerTCP::NewActiveProbe);
        command(*client, text);
        QCOMPARE(probes.count(), 0);
        QCOMPARE(server->SendMode(), QString("A"));
        server->SendKelmoData(lastPoll());
        QVERIFY(client->record().startsWith(":A:"));
    }

    void commandsThatArriveTogetherAreOneText()
    {
        auto client = start();
        QVERIFY(client);
        QSignalSpy probes(server.get(), &CServerTCP::NewActiveProbe);
        QSignalSpy mouseOn(server.get(), &CServerTCP::StartMouseMode);
        // Split on colons, the field after the first is D, so only mouse mode starts; the ":C:3"
        // that follows in the same text requests no probe.
        command(*client, ":D::C:3");
        QCOMPARE(mouseOn.count(), 1);
        QCOMPARE(probes.count(), 0);
    }

    void mouseAndStreamCommandsKeepThePendingRecord()
    {
        auto client = start();
        QVERIFY(client);
        server->SetProbeList();
        QSignalSpy mouseOn(server.get(), &CServerTCP::StartMouseMode);
        QSignalSpy mouseOff(server.get(), &CServerTCP::StopMouseMode);
        // Between them the four commands after ':B' start and stop mouse mode once and set the
        // stream on, then off, all while the B request stays pending.
        command(*client, ":B");
        command(*client, ":D");
        command(*client, ":F");
        command(*client, ":E:");
        command(*client, ":G");
        QCOMPARE(mouseOn.count(), 1);
        QCOMPARE(mouseOff.count(), 1);
        QCOMPARE(world->arm().streamSet, (std::vector<bool>{true, false}));
        QCOMPARE(server->SendMode(), QString("B"));

        // A stream the driver refuses ends the handling: point records follow.
        world->arm().streamFails = true;
        command(*client, ":F");
        QCOMPARE(server->SendMode(), QString("A"));
    }

    // A client that never reads: once more than the bound waits to go to it, records are dropped
    // and counted; a requested probe list waits for the client to read again.
    void outputToAClientThatDoesNotReadIsBounded()
    {
        // Built by hand, not through start, because the client here is a raw socket whose receive
        // buffer can be shrunk.
        world = std::make_unique<ProbeWorld>(std::vector<QVariantList>{probeRow(1, 1, "T", 12.5, 1.5)});
        orvix::TcpLocalPort = orvix::apptest::freeLoopbackPort();
        server = std::make_unique<CServerTCP>();
        server->Inizializza();
        server->SetProbeList();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // A 4096-byte receive buffer makes the kernel stop taking data soon, so the server's own
        // queue fills.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(orvix::TcpLocalPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closes the descriptor on every exit, including a failed check that returns early.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        QTRY_COMPARE(server->Socket().State(), CSocketControl::sckConnected);

        const CSocketControl& socket = server->Socket();
        // Sends until the first drop; every 1000 sends the event loop runs so the socket can hand
        // the kernel what it will take.
        for (int i = 0; i < 200000 && socket.SendsDropped() == 0; ++i) {
            server->SendKelmoData(lastPoll());
            if (i % 1000 == 0)
                QCoreApplication::processEvents();
        }
        QVERIFY(socket.SendsDropped() > 0);
        const qint64 waiting = socket.BytesWaitingToGo();
        QVERIFY(waiting > CSocketControl::MaxWaitingOutput);
        // The last record accepted can carry the queue past the bound, here by less than 200
        // bytes.
        QVERIFY(waiting < CSocketControl::MaxWaitingOutput + 200);
        for (int i = 0; i < 1000; ++i)
            server->SendKelmoData(lastPoll());
        // Once past the bound every further record is dropped whole, so the queue does not grow at
        // all.
        QCOMPARE(socket.BytesWaitingToGo(), waiting);
        QVERIFY(socket.SendsDropped() > 1000);

        QSignalSpy arrivals(const_cast<CSocketControl*>(&socket), &CSocketControl::DataArrival);
        // A raw write, since the helper client is not used with this socket.
        QCOMPARE(::write(fd, ":B", 2), ssize_t(2));
        QVERIFY(arrivals.wait(5000));
        server->SendKelmoData(lastPoll());
        // The mode stays B: the list is not dropped like a point record but waits to be sent.
        QCOMPARE(server->SendMode(), QString("B"));

        // The client reads again: the probe list follows what waited, then point records.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        QByteArray received;
        QByteArray after;
        QVERIFY(QTest::qWaitFor(
            [&] {
                char buffer[65536];
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                    received.append(buffer, n);
                // Polling continues so the server keeps sending once the queue drains.
                server->SendKelmoData(lastPoll());
                const qsizetype list = received.indexOf(":B:");
                if (list < 0)
                    return false;
                after = received.mid(list);
                // Two ":Z" after ":B:" mean the whole list and at least one point record have
                // arrived.
                return after.count(":Z") >= 2;
            },
            20000));
        // The list holds the one row T:12.5:1.5 and a point record follows at once.
        QVERIFY2(after.startsWith(":B:6:1:T:12.5:1.5:Z:A:"), after.left(60).constData());
    }

    // A client that floods while a handler holds a nested loop: what waits to be reported stays
    // bounded, and every byte is reported afterwards, in order.
    void aFloodWhileAHandlerRunsIsReadAsItIsTaken()
    {
        auto client = start();
        QVERIFY(client);
        const CSocketControl& socket = server->Socket();
        // 4 MiB of 'x' with a letter every 1000 bytes, so bytes reported out of order or lost
        // would show.
        QByteArray flood(4 << 20, 'x');
        for (qsizetype i = 0; i < flood.size(); i += 1000)
            flood[i] = char('a' + (i / 1000) % 26);
        qint64 mostWaiting = 0;
        bool held = false;
        // The first probe request holds the handler for a second in a nested loop while the flood
        // arrives; held keeps the same handler from nesting itself again.
        connect(server.get(), &CServerTCP::NewActiveProbe, this, [&] {
            if (held)
                return;
            held = true;
            client->send(flood);
            client->send(":B");
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 1000) {
                QTest::qWait(20);
                mostWaiting = std::max(mostWaiting, socket.BytesWaitingToBeReported());
            }
        });
        QByteArray reported;
        connect(const_cast<CSocketControl*>(&socket), &CSocketControl::DataArrival, this,
                [&] { reported += const_cast<CSocketControl&>(socket).GetData().toLatin1(); });
        client->send(":C:9");
        // The total expected is 4 bytes of ":C:9", the flood, and 2 bytes of ":B".
        QVERIFY(QTest::qWaitFor([&] { return reported.size() >= 4 + flood.size() + 2; }, 20000));
        QVERIFY(mostWaiting >= CSocketControl::MaxWaitingInput);                   // the flood reached the bound
        QVERIFY(mostWaiting <= CSocketControl::MaxWaitingInput + 64 * 1024 + 64);  // and the last read
        QCOMPARE(reported.size(), 4 + flood.size() + 2);
        QVERIFY(reported == QByteArray(":C:9") + flood + QByteArray(":B"));
        QCOMPARE(server->SendMode(), QString("B"));
    }

    // A client that sends one byte per packet while a handler holds a nested loop: each packet
    // waits as an arrival of its own at the cost of a few bytes of memory, not of a read buffer,
    // and all of them are reported afterwards, one by one and in order.
    void manySmallArrivalsWhileAHandlerRunsHoldLittleMemory()
    {
        auto client = start();
        QVERIFY(client);
        // Disabling Nagle's delay makes each single byte go out as its own packet.
        client->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const CSocketControl& socket = server->Socket();
        constexpr int Packets = 10000;
        QByteArray sent;
        qint64 heapGrowth = -1;
        bool held = false;
        connect(server.get(), &CServerTCP::NewActiveProbe, this, [&] {
            if (held)
                return;
            held = true;
            const qint64 before = heapInUse();
            for (int i = 0; i < Packets; ++i) {
                const uint64_t taken = socket.ArrivalsTaken();
                const QByteArray byte(1, char('a' + i % 26));
                client->send(byte);
                sent += byte;
                QElapsedTimer waiting;
                waiting.start();
                // The next byte is sent only after the server has taken this one as an arrival, so
                // every packet stays a separate arrival.
                while (socket.ArrivalsTaken() == taken && waiting.elapsed() < 5000)
                    QCoreApplication::processEvents();
                if (socket.ArrivalsTaken() == taken)
                    return;  // the packet did not arrive
            }
            // Growth across all 10000 arrivals, measured inside the nested loop while none of them
            // has been reported.
            heapGrowth = heapInUse() - before;
        });
        QByteArrayList reported;
        connect(const_cast<CSocketControl*>(&socket), &CSocketControl::DataArrival, this,
                [&] { reported << const_cast<CSocketControl&>(socket).GetData().toLatin1(); });
        client->send(":C:9");
        QVERIFY(QTest::qWaitFor([&] { return reported.size() == 1 + Packets; }, 60000));
        QVERIFY2(heapGrowth >= 0, "each packet arrives while the handler runs");
        // Under 1 MiB for 10000 arrivals means about 100 bytes or less each, far from a read
        // buffer per packet.
        QVERIFY2(heapGrowth < 1 << 20, QByteArray::number(heapGrowth).constData());
        QCOMPARE(reported.first(), QByteArray(":C:9"));
        QVERIFY(std::all_of(reported.begin() + 1, reported.end(), [](const QByteArray& a) { return a.size() == 1; }));
        QCOMPARE(reported.mid(1).join(), sent);
        // Every waiting byte has been reported, none is left behind.
        QCOMPARE(socket.BytesWaitingToBeReported(), 0);
    }

    void oneClientAtATime()
    {
        auto first = start();
        QVERIFY(first);
        Client second(orvix::TcpLocalPort);
        // The second client is not kept: its socket falls back to unconnected while the first
        // stays connected.
        QVERIFY(QTest::qWaitFor([&] { return second.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        QCOMPARE(server->Socket().State(), CSocketControl::sckConnected);
        server->SendKelmoData(lastPoll());
        QVERIFY(first->record().startsWith(":A:"));

        // The first client leaves: the server listens again and takes the next one.
        first->socket.disconnectFromHost();
        QTRY_COMPARE(server->Socket().State(), CSocketControl::sckListening);
        auto third = connectClient();
        QVERIFY(third);
        server->SendKelmoData(lastPoll());
        QVERIFY(third->record().startsWith(":A:"));
    }

    void closeConnectionDropsTheClientWhoCanComeBack()
    {
        auto client = start();
        QVERIFY(client);
        // CloseConnection returns with the server already listening, so no wait is needed before
        // the check.
        server->CloseConnection();
        QCOMPARE(server->Socket().State(), CSocketControl::sckListening);
        QTRY_COMPARE(client->socket.state(), QAbstractSocket::UnconnectedState);
        server->CloseConnection();  // listening already: listens anew
        QCOMPARE(server->Socket().State(), CSocketControl::sckListening);
        auto again = connectClient();
        QVERIFY(again);
        server->SendKelmoData(lastPoll());
        QVERIFY(again->record().startsWith(":A:"));
    }

    void pendingRequestWaitsForTheNextClient()
    {
        auto client = start();
        QVERIFY(client);
        server->SetProbeList();
        command(*client, ":B");
        client->socket.disconnectFromHost();
        QTRY_COMPARE(server->Socket().State(), CSocketControl::sckListening);
        // With no client the request is not spent: the mode stays B for the next client.
        server->SendKelmoData(lastPoll());  // nobody to send to
        QCOMPARE(server->SendMode(), QString("B"));

        auto next = connectClient();
        QVERIFY(next);
        server->SendKelmoData(lastPoll());
        QCOMPARE(next->record(), QByteArray(":B:6:1:T:12.5:1.5:R:-3:0.25:Z"));

        // A C request left pending at disconnect likewise keeps the mode C.
        command(*next, ":C:2");
        next->socket.disconnectFromHost();
        QTRY_COMPARE(server->Socket().State(), CSocketControl::sckListening);
        server->SendKelmoData(lastPoll());
        QCOMPARE(server->SendMode(), QString("C"));
    }

    void withoutClientNothingIsSent()
    {
        world = std::make_unique<ProbeWorld>();
        orvix::TcpLocalPort = orvix::apptest::freeLoopbackPort();
        server = std::make_unique<CServerTCP>();
        // Before Inizializza there is no socket listening, and sending must still not raise.
        server->SendKelmoData(lastPoll());  // not even listening
        server->Inizializza();
        server->SendKelmoData(lastPoll());
        QCOMPARE(server->Socket().State(), CSocketControl::sckListening);
    }

    void portInUseFailsTheStart()
    {
        world = std::make_unique<ProbeWorld>();
        orvix::TcpLocalPort = orvix::apptest::freeLoopbackPort();
        server = std::make_unique<CServerTCP>();
        server->Inizializza();
        CServerTCP other;
        // A second server on the same port raises 10048 and leaves its socket closed.
        QCOMPARE(raisedError([&] { other.Inizializza(); }), 10048);
        QCOMPARE(other.Socket().State(), CSocketControl::sckClosed);
    }

    void listensOnTheLoopbackAddressOnly()
    {
        auto client = start();
        QVERIFY(client);
        client.reset();
        QTRY_COMPARE(server->Socket().State(), CSocketControl::sckListening);
        QHostAddress outside;
        // Takes the last IPv4 address that is not loopback; the connection to it must fail because
        // the server binds only the loopback.
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
                outside = address;
        if (outside.isNull())
            QSKIP("no address besides the loopback");
        QTcpSocket stranger;
        stranger.connectToHost(outside, static_cast<quint16>(orvix::TcpLocalPort));
        QVERIFY(!stranger.waitForConnected(2000));
        QCOMPARE(server->Socket().State(), CSocketControl::sckListening);
    }
};

QTEST_MAIN(ServerTcpTest)
#include "tst_server_tcp.moc"
