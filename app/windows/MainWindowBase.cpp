#include "windows/MainWindowBase.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>

#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "calibration/CalibrateActiveProbe.h"
#include "calibration/frmProbeCalibration.h"
#include "common/Conversions.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "desktop/MouseAPI.h"
#include "desktop/Sound.h"
#include "kit/FatalError.h"
#include "kit/ModalForm.h"
#include "kit/MsgBox.h"
#include "kit/PictureBox.h"
#include "probes/ActiveProbe.h"
#include "probes/ProbeConnection.h"
#include "probes/frmRicTastatore.h"
#include "probes/frmTastatore.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"
#include "text/NumberText.h"
#include "windows/CTrayIcon.h"
#include "windows/FieldsFile.h"

namespace orvix {

namespace {

const QString NotConnectedTip = QStringLiteral("Orvix - Arm not connected");
const QString ConnectedTip = QStringLiteral("Orvix - Arm connected");

}  // namespace

MainWindowBase::MainWindowBase(const QString& model, const MenuLayout& menu, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      balloonTitle_(QStringLiteral("Kelmo %1 arm").arg(model))
{
    registerResources();
    setWindowTitle(QStringLiteral("Orvix - %1").arg(model));
    buildMenu(menu);
    // Every window of the program shown or hidden passes here: a modal dialog or box greys the
    // items that it holds.
    qApp->installEventFilter(this);
    // A link that ends while the calibration dialog is open ends the dialog.
    connect(&session_, &ArmSession::linkEnded, this, [this](const QString& text) {
        for (frmProbeCalibration* dialog : findChildren<frmProbeCalibration*>())
            dialog->LinkEnded(text);
    });
}

MainWindowBase::~MainWindowBase()
{
    qApp->removeEventFilter(this);
    if (mainWindowHandle() == windowHandle())
        setMainWindowHandle(nullptr);
}

void MainWindowBase::buildMenu(const MenuLayout& layout)
{
    popupMenu_.setObjectName(QStringLiteral("MyPopupMenu"));
    auto item = [this](const char* name, const QString& caption, std::function<void()> routine,
                       WhileDialog whileDialog = WhileDialog::Greyed) {
        return addMenuItem(popupMenu_, name, caption, std::move(routine), whileDialog);
    };
    auto separator = [this](const char* name) { addMenuSeparator(popupMenu_, name); };
    item("mnu1", QStringLiteral("Open Connection"), [this] { Command1_Click(); });
    item("mnu2", QStringLiteral("Close Connection"), [this] { Command2_Click(); });
    item("mnu4", QStringLiteral("Show test window"), [this] { mnu4_Click(); }, WhileDialog::Available);
    if (layout.modelItems)
        layout.modelItems(*this, popupMenu_);
    separator(layout.probeSeparator);
    item("mnuSelectProbe", QStringLiteral("Select active probe"), [this] { mnuSelectProbe_Click(); });
    item(layout.probeSettings, QStringLiteral("Probe settings"), [this] { Command12_Click(); });
    if (layout.calibrateItem)
        item("mnuCalibrateProbe", QStringLiteral("Calibrate active probe"), [this] { mnuCalibrateProbe_Click(); });
    if (layout.streamItems) {
        separator("mnuSep2");
        // The stream routines act only where the items are shown.
        const bool shown = layout.streamItemsShown;
        item("mnuAttivaFlusso", QStringLiteral("Start stream"),
             shown ? std::function<void()>([] { ArmInterface().setStream(true); }) : nullptr);
        item("mnuDisattivaFlusso", QStringLiteral("Stop stream"),
             shown ? std::function<void()>([] { ArmInterface().setStream(false); }) : nullptr);
        for (const char* name : {"mnuSep2", "mnuAttivaFlusso", "mnuDisattivaFlusso"})
            menuItem(QLatin1String(name))->setVisible(shown);
    }
    separator(layout.exitSeparator);
    item("mnu3", QStringLiteral("Exit"), [this] { ExitProgram(); }, WhileDialog::Available);
}

QAction* MainWindowBase::addMenuItem(QMenu& menu, const char* name, const QString& caption,
                                     std::function<void()> routine, WhileDialog whileDialog)
{
    QAction* action = menu.addAction(caption);
    action->setObjectName(QLatin1String(name));
    const bool held = whileDialog == WhileDialog::Greyed;
    if (held) {
        greyedWhileDialog_.push_back(action);
        action->setEnabled(!itemsGreyed_);
    }
    // Chosen while the connection changes, the item runs once the change is over; after the
    // unload, no item runs, and while a modal dialog or box is shown no item that it holds (its
    // choice may come from a tray host that shows the menu meanwhile). An item that raises a
    // run-time error is refused with a box that says why; an error that comes once the window has
    // begun to unload ("Exit") ends the program.
    if (routine)
        connect(action, &QAction::triggered, this, [this, routine, caption, held] {
            runHandler([this, routine, caption, held] {
                session_.whenIdle([this, routine, caption, held] {
                    if (unloaded_ || (held && modalDialogShown()))
                        return;
                    runRefusing(routine, [this, caption](const RunTimeError& error) {
                        if (unloaded_)
                            endWithError(error);
                        MsgBoxNotDone(caption, failureReason(error));
                    });
                });
            });
        });
    return action;
}

bool MainWindowBase::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
        greyItemsWhileDialogs();
    return QWidget::eventFilter(watched, event);
}

void MainWindowBase::greyItemsWhileDialogs()
{
    const bool grey = modalDialogShown();
    if (grey == itemsGreyed_)
        return;
    itemsGreyed_ = grey;
    for (QAction* action : greyedWhileDialog_)
        action->setEnabled(!grey);
}

void MainWindowBase::addMenuSeparator(QMenu& menu, const char* name)
{
    menu.addSeparator()->setObjectName(QLatin1String(name));
}

QAction* MainWindowBase::menuItem(const QString& name) const
{
    // Items of submenus too.
    return popupMenu_.findChild<QAction*>(name);
}

void MainWindowBase::Load()
{
    session_.stopTimers();

    trayIcon_ = std::make_unique<CTrayIcon>();
    trayIcon_->setSpecFrm(this);
    trayIcon_->CreateIcon(NotConnectedTip, QString::fromStdString(besideProgram("Disconnected.ico")), &popupMenu_);

    session_.startServer();

    // The first probe, unless one is chosen; with no probe in the table none is active and the tip
    // is the flange point. A chosen probe whose row is gone stays in use as it was.
    if (ActiveProbeId < 1)
        ActiveProbe::instance().selectFirst();
    else
        ActiveProbe::instance().selectById(ActiveProbeId);
    if (session_.model().takesServerEvents)
        ServerTCP()->SetProbeList(false);

    ClearDisplay();
    if (sizable_)
        resize(loadedSize());
    else
        setFixedSize(loadedSize());
    hide();
}

double MainWindowBase::ActiveProbeX() const { return ActiveProbe::instance().X(); }
double MainWindowBase::ActiveProbeY() const { return ActiveProbe::instance().Y(); }
double MainWindowBase::ActiveProbeZ() const { return ActiveProbe::instance().Z(); }
double MainWindowBase::ActiveProbeR() const { return ActiveProbe::instance().R(); }
QString MainWindowBase::ActiveProbeType() const { return ActiveProbe::instance().Type(); }

void MainWindowBase::setIconConnected(bool connected)
{
    // The tip tells a link that is no longer open even when the picture cannot be loaded.
    if (!connected)
        trayIcon_->ModifyTip(NotConnectedTip);
    trayIcon_->ModifyIcon(connected ? ConnectedTip : NotConnectedTip,
                          QString::fromStdString(besideProgram(connected ? "Connected.ico" : "Disconnected.ico")));
}

void MainWindowBase::balloon(const QString& text, int32_t icon) { trayIcon_->ViewBalloon(balloonTitle_, text, icon); }

void MainWindowBase::Command1_Click() { session_.OpenConnection(); }

void MainWindowBase::Command2_Click() { session_.CloseConnection(); }

void MainWindowBase::mnu4_Click()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
}

int16_t MainWindowBase::pollArm(int16_t& codPoint)
{
    if (poll_)
        return poll_(codPoint);
    const ActiveProbe& probe = ActiveProbe::instance();
    return ArmInterface().UpdateProperties(codPoint, probe.X(), probe.Y(), probe.Z(), probe.R(),
                                           probe.Type().toStdString(), 0, 0, 0);
}

void MainWindowBase::tickDone(int16_t codPoint, const ArmReading& reading)
{
    if (codPoint == CodPointLatched && ButtonSounds)
        PlaySoundFile(QString::fromStdString(besideProgram("button1.wav")), SND_ASYNC);
    if (isVisible()) {
        refreshDisplay(codPoint, reading);
        WriteFieldsFile(fieldTexts());
    }
}

void MainWindowBase::minimise()
{
    // Minimised, the window hides behind the tray icon (a hidden window stays hidden).
    setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindowBase::clsServerTCP_NewActiveProbe(int16_t& codeOfProbe)
{
    ActiveProbe& probe = ActiveProbe::instance();
    const ActiveProbe::ReadResult found = probe.selectByCode(codeOfProbe);
    if (found)
        return;  // its offsets are used from the next tick on
    // A code that came while a "Probe not found!" box was open is answered by that box.
    const uint64_t arrival = ServerTCP() ? ServerTCP()->Socket().ArrivalNumber() : 0;
    if (arrival != 0 && arrival <= notFoundAnswered_)
        return;
    // "Probe not found!" only when the table was read and holds no such code; a table that cannot
    // be read is named with its reason. The previous probe stays in either case.
    if (found.result == ActiveProbe::Read::Failed)
        probeTableFailed(
            QStringLiteral("The probe of code %1 was not made active: %2").arg(codeOfProbe).arg(found.reason));
    else
        MsgBox(QStringLiteral("Probe not found!"), QMessageBox::Critical);
    if (unloaded_)
        return;  // "Exit" while the box was open
    if (ServerTCP())
        notFoundAnswered_ = ServerTCP()->Socket().ArrivalsTaken();
    // The previous probe's row is read again.
    if (found.result == ActiveProbe::Read::NoRow)
        probe.selectById(ActiveProbeId);
}

void MainWindowBase::probeTableFailed(const QString& text)
{
    MsgBox(text, QMessageBox::Warning, QStringLiteral("Orvix"));
}

bool MainWindowBase::readProbeList()
{
    if (!session_.model().takesServerEvents)
        return true;
    try {
        ServerTCP()->SetProbeList(false);
    } catch (const RunTimeError& error) {
        // The client keeps the list it had.
        probeTableFailed(QStringLiteral("The client's probe list was not read again: ") + failureReason(error));
        return false;
    }
    return true;
}

bool MainWindowBase::runModal(const std::function<void()>& show)
{
    if (unloaded_)
        return false;
    return dialog_.Run(show) && !unloaded_;
}

std::unique_ptr<QDialog> MainWindowBase::showProbeDialog(const QString& notOpened,
                                                         const std::function<std::unique_ptr<QDialog>()>& open)
{
    std::unique_ptr<QDialog> dialog;
    if (!runModal([&] {
            try {
                dialog = open();
            } catch (const RunTimeError& error) {
                probeTableFailed(notOpened + QStringLiteral(": ") + failureReason(error));
                return;
            }
            dialog->exec();
        }))
        return nullptr;
    return dialog;
}

void MainWindowBase::mnuSelectProbe_Click()
{
    const std::unique_ptr<QDialog> dialog = showProbeDialog(QStringLiteral("The probe selection was not opened"),
                                                            [] { return std::make_unique<frmRicTastatore>(); });
    if (!dialog)
        return;
    const QString notChosen = static_cast<const frmRicTastatore&>(*dialog).notChosen();
    if (!notChosen.isEmpty()) {
        // The probe in use stays, with its id, code and offsets.
        probeTableFailed(notChosen);
        return;
    }
    // A row gone meanwhile leaves the probe in use as it was.
    const ActiveProbe::ReadResult read = ActiveProbe::instance().selectById(ActiveProbeId);
    if (read.result == ActiveProbe::Read::Failed)
        probeTableFailed(QStringLiteral("The active probe was not read again: ") + read.reason);
}

void MainWindowBase::Command12_Click()
{
    if (!showProbeDialog(QStringLiteral("The probe settings were not opened"),
                         [] { return std::make_unique<frmTastatore>(); }))
        return;
    // The offsets in use stay those read before; the editor may have renumbered the codes.
    const ActiveProbe::ReadResult read = ActiveProbe::instance().readCode();
    if (read.result == ActiveProbe::Read::Failed) {
        // The client's probe list, read from the same table, keeps what it had too.
        probeTableFailed(QStringLiteral("The active probe's code and the client's probe list were not read again: ") +
                         read.reason);
        return;
    }
    readProbeList();
}

void MainWindowBase::mnuCalibrateProbe_Click()
{
    ActiveProbe& probe = ActiveProbe::instance();
    // The probe calibrated is the one active now, whatever a client chooses meanwhile.
    const int32_t calibratedId = ActiveProbeId;
    std::array<double, 3> newXYZ{};
    int16_t result = 2;
    // Afterwards, also when the routine ends with an error, the window polls again only if it
    // polled before and the connection has not changed meanwhile (a close, a lost link, an open):
    // a link that is not open is not polled. "Arm not connected!" and the unload leave it stopped.
    struct PollAgain {
        MainWindowBase& window;
        const bool polled = window.Timer1().isActive();
        const uint64_t steps = window.session_.stepsRun();
        bool wanted = true;
        // The link that was open when the calibration began is open still.
        bool linkStillOpen() const { return polled && !window.unloaded_ && window.session_.stepsRun() == steps; }
        ~PollAgain()
        {
            if (wanted && linkStillOpen())
                window.Timer1().start();
        }
    } pollAgain{*this};
    if (!runModal([&] {
            // Only the calibration dialog polls the arm meanwhile; the window's other timers run on.
            // The poll stopped, mouse mode no longer follows the arm's buttons: the mouse buttons
            // they hold are let go, and a press after the dialogs is sent anew.
            Timer1().stop();
            session_.releaseMouseButtons();
            ClearDisplay();
            setWindowState(windowState() | Qt::WindowMinimized);
            result = CalibrateActiveProbe(*this, probe.X(), probe.Y(), probe.Z(), probe.R(), probe.Type(), newXYZ);
        }))
        return;  // another dialog is shown, or the window unloaded while a dialog was shown
    if (result == 1) {
        pollAgain.wanted = false;
        // An arm that does not answer on an open link is a lost link, as after a failed tick: the
        // icon and tip say so, the link and the client are closed, the timers stopped; "Open
        // Connection" opens it again.
        if (pollAgain.linkStillOpen())
            session_.linkLost();
        MsgBox(QStringLiteral("Arm not connected!"), QMessageBox::Critical, QStringLiteral("Orvix"));
        return;
    }
    if (result != 0)
        return;
    // The offsets go into the calibrated probe's row, rounded to three decimals.
    const auto rounded = [](double value) { return TextToDouble(FixedNumber(value, "#.000")); };
    const ActiveProbe::WriteResult write =
        probe.writeOffsets(calibratedId, rounded(newXYZ[0]), rounded(newXYZ[1]), rounded(newXYZ[2]));
    if (write.result != ActiveProbe::Written::Stored) {
        MsgBox(ActiveProbe::calibrationNotStored(calibratedId, write), QMessageBox::Warning, QStringLiteral("Orvix"));
        return;
    }
    const ActiveProbe::ReadResult read = probe.selectById(ActiveProbeId);
    // The client's probe list shows the new offsets.
    if (read.result == ActiveProbe::Read::Failed)
        probeTableFailed(QStringLiteral("The calibration was stored; the active probe and the client's probe "
                                        "list were not read again: ") +
                         read.reason);
    else
        readProbeList();
}

void MainWindowBase::ExitProgram()
{
    Form_Unload();
    hide();
}

void MainWindowBase::closeEvent(QCloseEvent* event)
{
    // Closed while the connection changes, the window unloads once the change is over.
    runHandler([this] { Form_Unload(); });
    event->accept();
}

void MainWindowBase::Form_Unload()
{
    if (unloaded_)
        return;
    // The unload closes the link: a step of its own, after one that runs.
    session_.runStep([this] { unload(); });
}

void MainWindowBase::unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    // The desktop's mouse buttons first: the link's close may take a second, or raise an error
    // whose box waits for its answer.
    releaseHeldMouseButtons();
    session_.stopTimers();
    // A modal dialog of the window still shown ends with it.
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        dialog->hide();
    session_.closeServerConnection();
    ArmInterface().CloseConnection();
    if (trayIcon_)
        trayIcon_->DeleteIcon();
    SetArmInterface(nullptr);
    if (trayIcon_) {
        try {
            trayIcon_->Terminate();
        } catch (const RunTimeError&) {
        }
    }
    trayIcon_.reset();
    session_.releaseServer();
    if (MainForm == this)
        MainForm = nullptr;
    if (mainWindowHandle() == windowHandle())
        setMainWindowHandle(nullptr);
    // What was asked while the link closed is not done any more.
    session_.dropWaitingCommands();
    emit unloaded();
}

QLabel* MainWindowBase::titleLabel(const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, this);
    QFont font(QStringLiteral("Verdana"), 12, QFont::Bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGeometry(place);
    return label;
}

QLabel* MainWindowBase::valueLabel(const QRect& place)
{
    QLabel* label = titleLabel(QStringLiteral("9999.999"), place);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    label->setPalette(palette);
    return label;
}

PictureBox* MainWindowBase::pictureBox(const QRect& place, int bitmap)
{
    auto* box = new PictureBox(this);
    box->setGeometry(place);
    box->setBitmap(bitmap);
    return box;
}

}  // namespace orvix
