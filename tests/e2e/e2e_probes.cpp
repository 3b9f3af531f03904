// End-to-end run of the probe dialogs with the Wexor model: "Select active probe" and "Probe
// settings" chosen from the tray menu and driven with the keyboard and the mouse, the TCP client's
// point records, probe list and probe radius checked against the chosen probe, and the probe
// database checked after the editor.
// Usage: e2e_probes <folder of the built programs>
#include <QSettings>
#include <QSqlDatabase>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

using Counters = std::array<int, 6>;
const Counters Current{1000, 2000, -3000, 4000, 5000, -6000};

// The probe list of a ":B" record: type, Z and R of each entry.
QStringList probeList(const QStringList& record) { return record.mid(4, record.size() - 5); }
QStringList listOf(const QList<ProbeRow>& rows)
{
    QStringList list;
    for (const ProbeRow& row : rows)
        list << row.type << QString::number(row.probe.z) << QString::number(row.probe.r);
    return list;
}

int runTest(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    const QList<ProbeRow> rows = desktop.probeRows();
    if (rows.size() != 4)
        fail("the sample probe database has four probes");
    const ProbeRow chosen = rows[2];  // the third row: the active probe is chosen two rows down

    desktop.startArm(
        {"--set", "counters 1000 2000 -3000 4000 5000 -6000", "--set", "temps 21.5 22.0", "--set", "zero 0x3f"});
    desktop.startOrvix();
    auto point = [&] {
        return desktop.waitRecord([](const QStringList& f) { return f.size() == 16 && f[1] == "A"; }, 100);
    };
    const bool open = desktop.trayMenuUntil(
        1, [&] { return !point().isEmpty(); }, 5000);  // Open Connection
    check(open, "point records arrive after \"Open Connection\"");
    const QStringList first = desktop.waitPoint(1, 3000);
    check(pointIs(first, 2, desktop.expectedPoint(Current, rows[0].probe, 21.5, 22.0).tip),
          QStringLiteral("the first probe is in use: %1").arg(first.join(':')));

    // "Select active probe": the third row chosen with the keyboard, then "Ok".
    QString dialog;
    desktop.chooseUntil([&] { desktop.trayMenu(4); },
                        [&] { return !(dialog = desktop.waitWindow("Select acrive probe", 100)).isEmpty(); }, 3000);
    check(!dialog.isEmpty(), "\"Select active probe\" shows the selection dialog");
    desktop.windowKeys(dialog, {"Down", "Down", "Tab", "space"});
    check(waitFor([&] { return desktop.waitWindow("Select acrive probe", 0).isEmpty(); }, 3000),
          "\"Ok\" closes the selection dialog");
    const QSettings settings(desktop.folder() + "/config/Kelmo S.r.l./Orvix.conf", QSettings::IniFormat);
    check(settings.value("Active probe code").toString() == QString::number(chosen.id),
          QStringLiteral("the setting \"Active probe code\" holds the chosen id: %1")
              .arg(settings.value("Active probe code").toString()));
    const std::array<double, 3> tip = desktop.expectedPoint(Current, chosen.probe, 21.5, 22.0).tip;
    const QStringList withChosen =
        desktop.waitRecord([&](const QStringList& f) { return f.size() == 16 && pointIs(f, 2, tip); }, 3000);
    check(!withChosen.isEmpty(), "the next point records carry the chosen probe's tip");
    check(pointIs(desktop.waitPoint(1, 3000), 2, tip), "and keep it");

    // The client's "C" and "B" answers agree with the chosen probe.
    desktop.client().write(QStringLiteral(":C:%1").arg(chosen.code).toLatin1());
    const QStringList radius =
        desktop.waitRecord([](const QStringList& f) { return f.size() > 1 && f[1] == "C"; }, 3000);
    check(radius.size() == 4 && near(radius[2], chosen.probe.r),
          QStringLiteral("\"C\" with the chosen code answers its radius: %1").arg(radius.join(':')));
    check(pointIs(desktop.waitPoint(1, 3000), 2, tip), "the probe chosen by its code is the one in use");
    desktop.client().write(":B");
    const QStringList list = desktop.waitRecord([](const QStringList& f) { return f.size() > 1 && f[1] == "B"; }, 3000);
    check(probeList(list) == listOf(rows), QStringLiteral("\"B\" lists the four probes: %1").arg(list.join(':')));

    // "Probe settings": the first row's description edited and saved, the second row deleted, "Exit".
    QString editor;
    desktop.chooseUntil([&] { desktop.trayMenu(5); },
                        [&] { return !(editor = desktop.waitWindow("Probe settings", 100)).isEmpty(); }, 3000);
    check(!editor.isEmpty(), "\"Probe settings\" shows the probe editor");
    desktop.windowKeys(editor, {"End", "space", "e", "2", "e"});
    desktop.windowClick(editor, toolbarX(btnSave), ToolbarMiddle);
    desktop.windowClick(editor, toolbarX(btnNext), ToolbarMiddle);
    desktop.windowClick(editor, toolbarX(btnDel), ToolbarMiddle);
    desktop.windowClick(editor, EditorExitX, EditorExitY);
    check(waitFor([&] { return desktop.waitWindow("Probe settings", 0).isEmpty(); }, 5000),
          "\"Exit\" closes the probe editor");

    const QList<ProbeRow> after = desktop.probeRows();
    QStringList stored;
    for (const ProbeRow& row : after)
        stored << QStringLiteral("%1:%2:%3").arg(row.id).arg(row.code).arg(row.description);
    const QStringList expected{QStringLiteral("1:1:%1 E2E").arg(rows[0].description.toUpper()),
                               QStringLiteral("3:2:%1").arg(rows[2].description),
                               QStringLiteral("4:3:%1").arg(rows[3].description)};
    check(stored == expected, QStringLiteral("the database holds the edit, not the deleted row, and the codes "
                                             "renumbered: %1")
                                  .arg(stored.join(", ")));

    // The server's list is read again; the chosen probe keeps its offsets under its new code.
    desktop.client().write(":B");
    const QStringList newList =
        desktop.waitRecord([](const QStringList& f) { return f.size() > 1 && f[1] == "B"; }, 3000);
    check(probeList(newList) == listOf(after),
          QStringLiteral("\"B\" lists the probes left: %1").arg(newList.join(':')));
    desktop.client().write(":C:2");
    const QStringList newRadius =
        desktop.waitRecord([](const QStringList& f) { return f.size() > 1 && f[1] == "C"; }, 3000);
    check(newRadius.size() == 4 && near(newRadius[2], chosen.probe.r),
          QStringLiteral("\"C\" with the chosen probe's new code answers its radius: %1").arg(newRadius.join(':')));
    check(pointIs(desktop.waitPoint(1, 3000), 2, tip), "the chosen probe stays in use");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return e2eMain(argc, argv, "e2e_probes", runTest); }
