#include "windows/ArmSession.h"

#include <QSignalBlocker>

#include <optional>

#include "arm/ArmReading.h"
#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "common/Conversions.h"
#include "common/RunTimeError.h"
#include "desktop/MouseAPI.h"
#include "kit/FatalError.h"
#include "probes/ProbeConnection.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "windows/CTrayIcon.h"

namespace orvix {

namespace {

bool isJoint(int16_t axis) { return axis >= 1 && axis <= 6; }

const QString CannotConnect = QStringLiteral("Impossible to connect the arm!");

// A balloon's text followed, on a line of its own, by why (when there is a why).
QString withCause(const QString& text, const QString& cause)
{
    return cause.isEmpty() ? text : text + QLatin1Char('\n') + cause;
}

// Only a change of the arm button presses or lets go the mouse button.
using MouseOperation = void (*)(int32_t& dx, int32_t& dy);
void followArmButton(bool pressed, bool& held, MouseOperation down, MouseOperation up, int32_t& dx, int32_t& dy)
{
    if (pressed && !held) {
        held = true;
        down(dx, dy);
    } else if (!pressed && held) {
        held = false;
        up(dx, dy);
    }
}

}  // namespace

ArmSession::ArmSession(View& view) : view_(view)
{
    configure(Model{});
    connect(&timer1_, &QTimer::timeout, this, [this] { runHandler([this] { Timer1_Timer(); }); });
}

ArmSession::~ArmSession() = default;

void ArmSession::configure(Model model)
{
    model_ = std::move(model);
    timer1_.setInterval(model_.tickMilliseconds);
    timer1_.setTimerType(model_.preciseTick ? Qt::PreciseTimer : Qt::CoarseTimer);
}

void ArmSession::startServer()
{
    server_ = std::make_unique<CServerTCP>();
    if (model_.takesServerEvents) {
        connect(server_.get(), &CServerTCP::StartMouseMode, this,
                [this] { clientCommand([this] { StartMouseMode(); }); });
        connect(server_.get(), &CServerTCP::StopMouseMode, this,
                [this] { clientCommand([this] { StopMouseMode(); }); });
        connect(server_.get(), &CServerTCP::NewActiveProbe, this,
                [this](int16_t code) { clientCommand([this, &code] { view_.newActiveProbe(code); }); });
    }
    // After the start, a port taken by another program is told once; the server tries again.
    connect(server_.get(), &CServerTCP::ListenFailed, this, [this](int32_t port, const QString& reason) {
        view_.balloon(QStringLiteral("The data server cannot listen on TCP port %1 of 127.0.0.1 (%2). It tries again "
                                     "every second until the port is free.")
                          .arg(port)
                          .arg(reason),
                      CTrayIcon::NIIF_WARNING);
    });
    server_->Inizializza();
}

void ArmSession::clientCommand(const std::function<void()>& command)
{
    // A client's command that fails is refused; the balloon tells the user why.
    runRefusing(command, [this](const RunTimeError& error) {
        view_.balloon(withCause(QStringLiteral("A command of the TCP client was not done:"), failureReason(error)),
                      CTrayIcon::NIIF_WARNING);
    });
}

void ArmSession::closeServerConnection()
{
    if (!server_)
        return;
    // The unload: the server goes next, so a port it cannot listen on again is no news.
    const QSignalBlocker quiet(server_.get());
    server_->CloseConnection();
}

void ArmSession::releaseServer() { server_.reset(); }

void ArmSession::runStep(std::function<void()> change)
{
    if (stepRunning()) {
        // Waits its turn, and runs as a step then.
        whenIdle([this, change = std::move(change)] { runStep(change); });
        return;
    }
    {
        // The client's commands wait, also when the step ends with an error.
        holdClientCommands(true);
        ++steps_;
        struct Release {
            ArmSession& session;
            ~Release() { session.holdClientCommands(false); }
        } release{*this};
        try {
            step_.Run(change);
        } catch (...) {
            // What waited for the step runs once the step's error has been dealt with (its box
            // shown, say): an "Exit" chosen meanwhile is not left waiting for another step.
            QTimer::singleShot(0, this, [this] { runWaitingCommands(); });
            throw;
        }
    }
    runWaitingCommands();
}

void ArmSession::whenIdle(std::function<void()> command)
{
    if (stepRunning())
        waiting_.push_back([command = std::move(command)] { runHandler(command); });
    else
        command();
}

void ArmSession::runWaitingCommands()
{
    // One at a time from the front: a command may start a step, after which the rest go on.
    while (!waiting_.empty() && !stepRunning()) {
        const std::function<void()> command = std::move(waiting_.front());
        waiting_.pop_front();
        command();
    }
}

void ArmSession::holdClientCommands(bool hold)
{
    if (server_)
        server_->HoldCommands(hold);
}

void ArmSession::OpenConnection()
{
    runStep([this] { openLink(); });
}

void ArmSession::openLink()
{
    QString cause;
    try {
        ArmInterface().OpenConnection();
        if (model_.testTickOnOpen && !RefreshArmData()) {
            releaseMouseButtons();
            view_.balloon(withCause(CannotConnect, closeArmLink()), CTrayIcon::NIIF_ERROR);
            return;
        }
        view_.setIconConnected(true);
        view_.balloon(QStringLiteral("Arm connected!"), CTrayIcon::NIIF_INFO);
        timer1_.start();
        if (model_.opened)
            model_.opened();
        return;
    } catch (const RunTimeError& error) {
        cause = failureReason(error);
    }
    releaseMouseButtons();
    view_.balloon(withCause(withCause(CannotConnect, cause), closeArmLink()), CTrayIcon::NIIF_ERROR);
}

QString ArmSession::closeArmLink()
{
    try {
        ArmInterface().CloseConnection();
    } catch (const RunTimeError& error) {
        return failureReason(error);
    }
    return QString();
}

void ArmSession::CloseConnection()
{
    runStep([this] {
        releaseMouseButtons();
        stopTimers();
        // A close that raises ends the connection all the same; then the item is refused with
        // the error, whose box tells why.
        std::optional<RunTimeError> failed;
        try {
            ArmInterface().CloseConnection();
        } catch (const RunTimeError& error) {
            failed = error;
        }
        const QString text = QStringLiteral("Arm disconnected!");
        showNotConnected(text, CTrayIcon::NIIF_WARNING);
        announceLinkEnded(text);
        server_->CloseConnection();
        if (failed)
            throw *failed;
    });
}

void ArmSession::Timer1_Timer()
{
    // A tick that comes while the connection changes is dropped.
    if (stepRunning())
        return;
    tick_.Run([this] {
        // A tick that raises an error ends as a failed tick, whose balloon tells why.
        QString cause;
        try {
            if (RefreshArmData())
                return;
        } catch (const RunTimeError& error) {
            cause = failureReason(error);
        }
        linkLost(CloseFirst::ArmLink, cause);
    });
}

void ArmSession::showNotConnected(const QString& text, int32_t icon)
{
    QString cause;
    try {
        view_.setIconConnected(false);
    } catch (const RunTimeError& error) {
        cause = failureReason(error);
    }
    view_.balloon(withCause(text, cause), icon);
}

void ArmSession::linkLost(CloseFirst first, const QString& cause)
{
    runStep([this, first, cause] {
        releaseMouseButtons();
        const QString text = withCause(CannotConnect, cause);
        showNotConnected(text, CTrayIcon::NIIF_ERROR);
        announceLinkEnded(text);
        if (first == CloseFirst::Client)
            server_->CloseConnection();
        // A close that fails is told in the balloon again, on a line of its own.
        const QString closeFailure = closeArmLink();
        if (!closeFailure.isEmpty())
            view_.balloon(withCause(text, closeFailure), CTrayIcon::NIIF_ERROR);
        if (first == CloseFirst::ArmLink)
            server_->CloseConnection();
        stopTimers();
    });
}

void ArmSession::announceLinkEnded(const QString& text)
{
    // Inside the step: told first of all that waits for its end.
    waiting_.push_front([this, text] { runHandler([this, text] { emit linkEnded(text); }); });
}

void ArmSession::stopTimers()
{
    timer1_.stop();
    if (model_.stopTimers)
        model_.stopTimers();
}

bool ArmSession::RefreshArmData()
{
    const TickStart start =
        model_.tickStart ? model_.tickStart() : (ArmInterface().IsConnected() ? TickStart::Poll : TickStart::Fail);
    switch (start) {
    case TickStart::Fail: return false;
    case TickStart::Skip: return true;
    case TickStart::Poll: break;
    }
    int16_t codPoint = 0;
    if (view_.pollArm(codPoint) != 0)
        return false;
    const ArmReading reading = ArmReading::Read(HasArmInterface() ? &ArmInterface() : nullptr);
    server_->SendKelmoData(reading);
    if (mouseMode_)
        mouseStep(reading);
    view_.tickDone(codPoint, reading);
    return true;
}

void ArmSession::mouseStep(const ArmReading& reading)
{
    view_.minimise();
    // A mouse axis that names no joint moves the pointer along no axis.
    int32_t dx = 0;
    int32_t dy = 0;
    if (isJoint(MouseAxisX)) {
        const double angle = reading.Angles(MouseAxisX);
        dx = toInt32((angle - lastAngleX_) / (1.0 / 15));
        lastAngleX_ = angle;
    }
    if (isJoint(MouseAxisY)) {
        const double angle = reading.Angles(MouseAxisY);
        dy = toInt32((angle - lastAngleY_) / (1.0 / 10));
        lastAngleY_ = angle;
    }
    MouseMoveBy(dx, dy);
    const bool b2 = reading.Button2();
    const bool b3 = reading.Button3();
    followArmButton(b2, leftButtonDown_, MouseLeftDown, MouseLeftUp, dx, dy);
    followArmButton(b3, rightButtonDown_, MouseRightDown, MouseRightUp, dx, dy);
}

void ArmSession::releaseMouseButtons()
{
    int32_t dx = 0;
    int32_t dy = 0;
    followArmButton(false, leftButtonDown_, MouseLeftDown, MouseLeftUp, dx, dy);
    followArmButton(false, rightButtonDown_, MouseRightDown, MouseRightUp, dx, dy);
}

void ArmSession::StartMouseMode()
{
    // The reference angles first: a driver that cannot give them leaves mouse mode as it was.
    const double x = isJoint(MouseAxisX) ? ArmInterface().Angles(MouseAxisX) : lastAngleX_;
    const double y = isJoint(MouseAxisY) ? ArmInterface().Angles(MouseAxisY) : lastAngleY_;
    lastAngleX_ = x;
    lastAngleY_ = y;
    mouseMode_ = true;
}

void ArmSession::StopMouseMode()
{
    releaseMouseButtons();
    mouseMode_ = false;
}

}  // namespace orvix
