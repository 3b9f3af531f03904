#include "windows/MainWindowBase.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTextStream>

#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "common/Conversions.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "probes/clsTastatore.h"
#include "probes/frmRicTastatore.h"
#include "probes/frmTastatore.h"
#include "settings/Misc.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "windows/CTrayIcon.h"
#include "windows/FatalError.h"
#include "windows/MouseAPI.h"
#include "windows/MsgBox.h"
#include "windows/PictureBox.h"

namespace orvix {

namespace {

constexpr int TickMilliseconds = 200;

clsKelmoInterface& arm() { return ArmFacade(); }

bool isJoint(int16_t axis) { return axis >= 1 && axis <= 6; }

const QString NotConnectedTip = QStringLiteral("Orvix - Arm not connected");
const QString ConnectedTip = QStringLiteral("Orvix - Arm connected");

}  // namespace

MainWindowBase::MainWindowBase(const QString& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      balloonTitle_(QStringLiteral("Kelmo %1 arm").arg(model)) {
    registerResources();
    setWindowTitle(QStringLiteral("Orvix - %1").arg(model));
    timer1_.setInterval(TickMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, [this] { runHandler([this] { Timer1_Timer(); }); });
    buildMenu();
}

MainWindowBase::~MainWindowBase() {
    if (mainWindowHandle() == windowHandle())
        setMainWindowHandle(nullptr);
}

void MainWindowBase::buildMenu() {
    popupMenu_.setObjectName(QStringLiteral("MyPopupMenu"));
    auto item = [this](const char* name, const QString& caption, std::function<void()> routine) {
        return addMenuItem(popupMenu_, name, caption, std::move(routine));
    };
    auto separator = [this](const char* name) { addMenuSeparator(popupMenu_, name); };
    item("mnu1", QStringLiteral("Open Connection"), [this] { Command1_Click(); });
    item("mnu2", QStringLiteral("Close Connection"), [this] { Command2_Click(); });
    item("mnu4", QStringLiteral("Show test window"), [this] { mnu4_Click(); });
    separator("mnuSep");
    item("mnuSelectProbe", QStringLiteral("Select active probe"), [this] { mnuSelectProbe_Click(); });
    item("mnuProbeSettings", QStringLiteral("Probe settings"), [this] { Command12_Click(); });
    item("mnuCalibrateProbe", QStringLiteral("Calibrate active probe"), [this] { mnuCalibrateProbe_Click(); });
    separator("mnuSep2");
    item("mnuAttivaFlusso", QStringLiteral("Start stream"), {});
    item("mnuDisattivaFlusso", QStringLiteral("Stop stream"), {});
    for (const char* hidden : {"mnuSep2", "mnuAttivaFlusso", "mnuDisattivaFlusso"})
        menuItem(QLatin1String(hidden))->setVisible(false);
    separator("mnuSep3");
    item("mnu3", QStringLiteral("Exit"), [this] { ExitProgram(); });
}

QAction* MainWindowBase::addMenuItem(QMenu& menu, const char* name, const QString& caption,
                                     std::function<void()> routine) {
    QAction* action = menu.addAction(caption);
    action->setObjectName(QLatin1String(name));
    if (routine)
        connect(action, &QAction::triggered, this, [routine] { runHandler(routine); });
    return action;
}

void MainWindowBase::addMenuSeparator(QMenu& menu, const char* name) {
    menu.addSeparator()->setObjectName(QLatin1String(name));
}

QAction* MainWindowBase::menuItem(const QString& name) const {
    // Items of submenus too.
    return popupMenu_.findChild<QAction*>(name);
}

clsKelmoInterface& MainWindowBase::armInterface() { return arm(); }

void MainWindowBase::Load() {
    stopTimers();

    trayIcon_ = std::make_unique<CTrayIcon>();
    trayIcon_->setSpecFrm(this);
    trayIcon_->CreateIcon(NotConnectedTip, QString::fromStdString(besideProgram("Disconnected.ico")), &popupMenu_);

    server_ = std::make_unique<CServerTCP>();
    if (takesServerEvents()) {
        connect(server_.get(), &CServerTCP::StartMouseMode, this,
                [this] { runHandler([this] { clsServerTCP_StartMouseMode(); }); });
        connect(server_.get(), &CServerTCP::StopMouseMode, this,
                [this] { runHandler([this] { clsServerTCP_StopMouseMode(); }); });
        connect(server_.get(), &CServerTCP::NewActiveProbe, this,
                [this](int16_t code) { runHandler([this, &code] { clsServerTCP_NewActiveProbe(code); }); });
    }
    server_->Inizializza();

    probeTable_ = std::make_unique<clsTastatore>();
    if (ActiveProbeId < 1) {
        if (tableHasRow()) {
            probeTable_->MoveFirst();
            readProbe();
            ActiveProbeId = probeTable_->GetFieldValue(QStringLiteral("IdTastatore")).toInt();
        } else {
            // No probe in the table: none is active and the tip is the flange point.
            ActiveProbeId = -1;
            activeProbeX_ = activeProbeY_ = activeProbeZ_ = activeProbeR_ = 0;
            activeProbeType_ = QStringLiteral("T");
        }
    } else {
        selectActiveProbe();
        readProbe();
    }
    takeActiveProbeCode();
    if (takesServerEvents())
        server_->SetProbeList(false);

    ClearDisplay();
    if (sizable())
        resize(loadedSize());
    else
        setFixedSize(loadedSize());
    hide();
}

bool MainWindowBase::tableHasRow() const { return probeTable_ && probeTable_->RecordCount() > 0; }

void MainWindowBase::selectActiveProbe() {
    probeTable_->Search(FormatParams(QStringLiteral("SELECT * FROM Tastatore where IdTastatore=%x"),
                                     QVariantList{ActiveProbeId}));
}

void MainWindowBase::takeActiveProbeCode() {
    if (tableHasRow())
        ActiveProbeCode = probeTable_->GetFieldValue(QStringLiteral("Codice")).toInt();
}

void MainWindowBase::readProbe() {
    if (!tableHasRow())
        return;  // no probe row: the probe in use stays
    activeProbeX_ = probeTable_->GetFieldValue(QStringLiteral("X")).toDouble();
    activeProbeY_ = probeTable_->GetFieldValue(QStringLiteral("Y")).toDouble();
    activeProbeZ_ = probeTable_->GetFieldValue(QStringLiteral("Z")).toDouble();
    activeProbeR_ = probeTable_->GetFieldValue(QStringLiteral("R")).toDouble();
    activeProbeType_ = probeTable_->GetFieldValue(QStringLiteral("TipoTastatore")).toString();
}

void MainWindowBase::setIconConnected(bool connected) {
    trayIcon_->ModifyIcon(connected ? ConnectedTip : NotConnectedTip,
                          QString::fromStdString(besideProgram(connected ? "Connected.ico" : "Disconnected.ico")));
}

void MainWindowBase::balloon(const QString& text, int32_t icon) { trayIcon_->ViewBalloon(balloonTitle_, text, icon); }

void MainWindowBase::Command1_Click() {
    try {
        arm().OpenConnection();
        if (testTickOnOpen() && !RefreshArmData()) {
            arm().CloseConnection();
            balloon(QStringLiteral("Impossible to connect the arm!"), CTrayIcon::NIIF_ERROR);
            return;
        }
        setIconConnected(true);
        balloon(QStringLiteral("Arm connected!"), CTrayIcon::NIIF_INFO);
        timer1_.start();
        connectionOpened();
        return;
    } catch (const RunTimeError&) {
    }
    arm().CloseConnection();
    balloon(QStringLiteral("Impossible to connect the arm!"), CTrayIcon::NIIF_ERROR);
}

void MainWindowBase::Command2_Click() {
    stopTimers();
    arm().CloseConnection();
    setIconConnected(false);
    balloon(QStringLiteral("Arm disconnected!"), CTrayIcon::NIIF_WARNING);
    server_->CloseConnection();
}

void MainWindowBase::mnu4_Click() {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
}

void MainWindowBase::Timer1_Timer() {
    if (tickRunning_)
        return;  // the previous tick still runs
    tickRunning_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{tickRunning_};
    if (RefreshArmData())
        return;
    setIconConnected(false);
    balloon(QStringLiteral("Impossible to connect the arm!"), CTrayIcon::NIIF_ERROR);
    arm().CloseConnection();
    server_->CloseConnection();
    stopTimers();
}

MainWindowBase::TickStart MainWindowBase::tickStart() {
    return arm().IsConnected() ? TickStart::Poll : TickStart::Fail;
}

int16_t MainWindowBase::pollArm(int16_t& codPoint) {
    return arm().UpdateProperties(codPoint, activeProbeX_, activeProbeY_, activeProbeZ_, activeProbeR_,
                                  activeProbeType_.toStdString(), 0, 0, 0);
}

void MainWindowBase::stopTimers() { timer1_.stop(); }

bool MainWindowBase::RefreshArmData() {
    switch (tickStart()) {
    case TickStart::Fail:
        return false;
    case TickStart::Skip:
        return true;
    case TickStart::Poll:
        break;
    }
    int16_t codPoint = 0;
    if (pollArm(codPoint) != 0)
        return false;
    server_->SendKelmoData();
    if (mouseMode_)
        mouseStep();
    if (codPoint == CodPointLatched && ButtonSounds)
        PlaySoundFile(QString::fromStdString(besideProgram("button1.wav")), SND_ASYNC);
    if (isVisible()) {
        refreshDisplay(codPoint);
        writeFieldsFile();
    }
    return true;
}

void MainWindowBase::mouseStep() {
    // Minimised, the window hides behind the tray icon (a hidden window stays hidden).
    setWindowState(windowState() | Qt::WindowMinimized);
    // A mouse axis that names no joint moves the pointer along no axis.
    int32_t dx = 0;
    int32_t dy = 0;
    if (isJoint(MouseAxisX)) {
        const double angle = arm().Angles(MouseAxisX);
        dx = toInt32((angle - lastAngleX_) / (1.0 / 15));
        lastAngleX_ = angle;
    }
    if (isJoint(MouseAxisY)) {
        const double angle = arm().Angles(MouseAxisY);
        dy = toInt32((angle - lastAngleY_) / (1.0 / 10));
        lastAngleY_ = angle;
    }
    MouseMoveBy(dx, dy);
    const bool b2 = arm().Button2();
    const bool b3 = arm().Button3();
    followArmButton(b2, leftButtonDown_, MouseLeftDown, MouseLeftUp, dx, dy);
    followArmButton(b3, rightButtonDown_, MouseRightDown, MouseRightUp, dx, dy);
}

void MainWindowBase::followArmButton(bool pressed, bool& held, MouseOperation down, MouseOperation up, int32_t& dx,
                                     int32_t& dy) {
    // Only a change of the arm button presses or lets go the mouse button.
    if (pressed && !held) {
        held = true;
        down(dx, dy);
    } else if (!pressed && held) {
        held = false;
        up(dx, dy);
    }
}

void MainWindowBase::clsServerTCP_StartMouseMode() {
    mouseMode_ = true;
    if (isJoint(MouseAxisX))
        lastAngleX_ = arm().Angles(MouseAxisX);
    if (isJoint(MouseAxisY))
        lastAngleY_ = arm().Angles(MouseAxisY);
}

void MainWindowBase::clsServerTCP_StopMouseMode() { mouseMode_ = false; }

void MainWindowBase::clsServerTCP_NewActiveProbe(int16_t& codeOfProbe) {
    const int32_t previousId = ActiveProbeId;
    try {
        probeTable_->Search(FormatParams(QStringLiteral("SELECT * FROM Tastatore where Codice=%x"),
                                         QVariantList{codeOfProbe}));
        if (probeTable_->RecordCount() > 0) {
            readProbe();
            ActiveProbeId = probeTable_->GetFieldValue(QStringLiteral("IdTastatore")).toInt();
            ActiveProbeCode = codeOfProbe;
            return;
        }
    } catch (const RunTimeError&) {
    }
    MsgBox(QStringLiteral("Probe not found!"), QMessageBox::Critical);
    if (unloaded_)
        return;  // "Exit" while the box was open
    ActiveProbeId = previousId;
    selectActiveProbe();
    takeActiveProbeCode();
    readProbe();
}

bool MainWindowBase::runModal(const std::function<void()>& show) {
    if (dialogOpen_ || unloaded_)
        return false;
    dialogOpen_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{dialogOpen_};
    show();
    return !unloaded_;
}

void MainWindowBase::mnuSelectProbe_Click() {
    if (!runModal([this] {
            frmRicTastatore dialog;
            dialog.exec();
        }))
        return;
    selectActiveProbe();
    takeActiveProbeCode();
    readProbe();
}

void MainWindowBase::Command12_Click() {
    if (!runModal([this] {
            frmTastatore dialog;
            dialog.exec();
        }))
        return;
    // The offsets in use stay those read before; the editor may have renumbered the codes.
    probeTable_->Refresh();
    selectActiveProbe();
    takeActiveProbeCode();
    if (takesServerEvents())
        server_->SetProbeList(false);
}

void MainWindowBase::mnuCalibrateProbe_Click() {
    std::array<double, 3> newXYZ{};
    int16_t result = 2;
    if (!runModal([&] {
            // Only the calibration dialog polls the arm meanwhile; the window's other timers run on.
            timer1_.stop();
            ClearDisplay();
            setWindowState(windowState() | Qt::WindowMinimized);
            result = CalibrateActiveProbe(*this, activeProbeX_, activeProbeY_, activeProbeZ_, activeProbeR_,
                                          activeProbeType_, newXYZ);
        }))
        return;  // another dialog is shown, or the window unloaded while a dialog was shown
    if (result == 1) {
        MsgBox(QStringLiteral("Arm not connected!"), QMessageBox::Critical, QStringLiteral("Orvix"));
        return;
    }
    if (result == 0) {
        // The offsets go into the active probe's row, the row the table stands on, rounded to
        // three decimals.
        const char* const fields[] = {"X", "Y", "Z"};
        for (size_t i = 0; i < 3; ++i)
            probeTable_->SetFieldValue(QLatin1String(fields[i]), TextToDouble(FixedNumber(newXYZ[i], "#.000")));
        probeTable_->Update();
        selectActiveProbe();
        readProbe();
        // The client's probe list shows the new offsets.
        if (takesServerEvents())
            server_->SetProbeList(false);
    }
    timer1_.start();
}

void MainWindowBase::ExitProgram() {
    Form_Unload();
    hide();
}

void MainWindowBase::closeEvent(QCloseEvent* event) {
    runHandler([this] { Form_Unload(); });
    event->accept();
}

void MainWindowBase::Form_Unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    stopTimers();
    // A modal dialog of the window still shown ends with it.
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        dialog->hide();
    if (server_)
        server_->CloseConnection();
    arm().CloseConnection();
    if (trayIcon_)
        trayIcon_->DeleteIcon();
    probeTable_.reset();
    ArmInterface().reset();
    if (trayIcon_) {
        try {
            trayIcon_->Terminate();
        } catch (const RunTimeError&) {
        }
    }
    trayIcon_.reset();
    server_.reset();
    releaseHeldMouseButtons();
    if (MainForm == this)
        MainForm = nullptr;
    if (mainWindowHandle() == windowHandle())
        setMainWindowHandle(nullptr);
    emit unloaded();
}

void MainWindowBase::writeFieldsFile() const {
    const QString path = qEnvironmentVariable("ORVIX_FIELDS_FILE");
    if (path.isEmpty())
        return;
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const QString& line : fieldTexts())
        out << line << '\n';
    out.flush();
    file.close();
    QFile::remove(path);
    file.rename(path);
}

QLabel* MainWindowBase::titleLabel(const QString& text, const QRect& place) {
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

QLabel* MainWindowBase::valueLabel(const QRect& place) {
    QLabel* label = titleLabel(QStringLiteral("9999.999"), place);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    label->setPalette(palette);
    return label;
}

PictureBox* MainWindowBase::pictureBox(const QRect& place, int bitmap) {
    auto* box = new PictureBox(this);
    box->setGeometry(place);
    box->setBitmap(bitmap);
    return box;
}

}  // namespace orvix
