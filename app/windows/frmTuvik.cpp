#include "windows/frmTuvik.h"

#include <QAction>
#include <QLabel>

#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "kit/FatalError.h"
#include "kit/Twips.h"
#include "probes/ProbeConnection.h"

namespace orvix {

namespace {

constexpr int TickMilliseconds = 10;
constexpr int WatchdogMilliseconds = 1000;

MainWindowBase::MenuLayout streamingMenu()
{
    MainWindowBase::MenuLayout menu;
    menu.streamItemsShown = true;
    return menu;
}

}  // namespace

frmTuvik::frmTuvik(QWidget* parent) : frmWexor(QStringLiteral("Tuvik"), "#0.000", streamingMenu(), parent)
{
    // A 10 ms tick that acts only on a new frame, on a precise timer: a coarse one may stretch
    // each 10 ms by up to 5 %, and a new frame waits for the next tick. No test tick at the open:
    // the arm pushes its frames once the link is open, and the watchdog takes over.
    ArmSession::Model model;
    model.tickMilliseconds = TickMilliseconds;
    model.preciseTick = true;
    model.testTickOnOpen = false;
    model.tickStart = [] {
        // Nothing to do until the arm has pushed a new frame.
        return ArmInterface().DataReceive() == 0 ? ArmSession::TickStart::Skip : ArmSession::TickStart::Poll;
    };
    model.opened = [this] {
        timer2_.start();
        noDataCount_ = 0;
    };
    model.stopTimers = [this] { timer2_.stop(); };
    session().configure(std::move(model));
    timer2_.setInterval(WatchdogMilliseconds);
    connect(&timer2_, &QTimer::timeout, this, [this] { runHandler([this] { Timer2_Timer(); }); });

    // The third box of the temperature row: frames received in the last second.
    titleLabel(QStringLiteral("Hz"), twipsRect(6600, 1800, 600, 360));
    lblHz_ = valueLabel(twipsRect(7200, 1800, 1800, 360));
    lblHz_->setObjectName(QStringLiteral("newlblHz"));
}

void frmTuvik::Timer2_Timer()
{
    // The link's close lets messages run for a second: a watchdog second that comes while the
    // connection changes is dropped.
    if (session().stepRunning())
        return;
    // A watchdog second that raises a run-time error ends as a lost link, whose balloon tells why.
    QString cause;
    try {
        clsKelmoInterface& arm = ArmInterface();
        lblHz_->setText(QString::number(arm.Hz_RX()));
        if (lblHz_->text().toInt() == 0)
            ++noDataCount_;
        else
            noDataCount_ = 0;
        arm.setHz_RX(0);
        if (noDataCount_ < SilentSecondsLimit)
            return;
    } catch (const RunTimeError& error) {
        cause = failureReason(error);
    }
    session().linkLost(ArmSession::CloseFirst::Client, cause);
}

void frmTuvik::mnuAttivaFlusso_Click() { ArmInterface().setStream(true); }

void frmTuvik::mnuDisattivaFlusso_Click() { ArmInterface().setStream(false); }

QStringList frmTuvik::fieldTexts() const
{
    return frmWexor::fieldTexts() << QStringLiteral("newlblHz=%1").arg(lblHz_->text());
}

}  // namespace orvix
