#include "calibration/frmProbeCalibration.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "common/NumberFormat.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "kit/Twips.h"
#include "probes/ProbeConnection.h"
#include "settings/Module1.h"
#include "text/NumberText.h"

namespace orvix {

namespace {

constexpr int TickMilliseconds = 10;

// A flag set for the life of the object.
struct Busy {
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool& flag_;
};

// One more routine running for the life of the object.
struct Running {
    explicit Running(int& count) : count_(count) { ++count_; }
    ~Running() { --count_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    int& count_;
};

// The hourglass for the life of the object.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

}  // namespace

frmProbeCalibration::frmProbeCalibration(CalibrationCaller& parent)
    : ModalForm(parent.callerWindow(), QStringLiteral("Probe calibration"), 5700, 4005), frmParent(&parent)
{
    setObjectName(QStringLiteral("frmProbeCalibration"));
    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(twipsRect(240, 180, 2400, 420));
    label1_->setFont(verdana(12));

    txtDiamSphere_ = new QLineEdit(this);
    txtDiamSphere_->setObjectName(QStringLiteral("txtdiamSphere"));
    txtDiamSphere_->setGeometry(twipsRect(2880, 120, 1560, 420));
    txtDiamSphere_->setFont(verdana(12));
    txtDiamSphere_->setAlignment(Qt::AlignCenter);

    lblContatore_ = new QLabel(this);
    lblContatore_->setObjectName(QStringLiteral("lblContatore"));
    lblContatore_->setGeometry(twipsRect(240, 660, 5100, 1620));
    lblContatore_->setFont(verdana(72));
    lblContatore_->setAlignment(Qt::AlignCenter);

    auto button = [this](const char* name, const QString& caption, const QRect& place) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        b->setFont(verdana(8.25));
        b->setAutoDefault(false);
        return b;
    };
    cmdEraseLast_ = button("cmdEraseLast", QStringLiteral("Erase last measure"), twipsRect(240, 2400, 2520, 495));
    cmdEraseAll_ = button("cmdEraseAll", QStringLiteral("Erase all measures"), twipsRect(2880, 2400, 2520, 495));
    cmdCancel_ = button("cmdCancel", QStringLiteral("Cancel"), twipsRect(240, 3000, 2520, 495));
    cmdOK_ = button("cmdOK", QStringLiteral("Calibrate"), twipsRect(2880, 3000, 2520, 495));

    timer1_.setInterval(TickMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, [this] { runHandler([this] { Timer1_Timer(); }); });
    connect(cmdEraseLast_, &QPushButton::clicked, this,
            [this] { runButton(cmdEraseLast_->text(), &frmProbeCalibration::cmdEraseLast_Click); });
    connect(cmdEraseAll_, &QPushButton::clicked, this,
            [this] { runButton(cmdEraseAll_->text(), &frmProbeCalibration::cmdEraseAll_Click); });
    connect(cmdOK_, &QPushButton::clicked, this,
            [this] { runButton(cmdOK_->text(), &frmProbeCalibration::cmdOK_Click); });
    connect(cmdCancel_, &QPushButton::clicked, this,
            [this] { runButton(cmdCancel_->text(), &frmProbeCalibration::cmdCancel_Click); });
}

frmProbeCalibration::~frmProbeCalibration() = default;

void frmProbeCalibration::runButton(const QString& caption, void (frmProbeCalibration::*routine)())
{
    {
        Running running(routinesRunning_);
        runRefusing([this, routine] { (this->*routine)(); },
                    [&caption](const RunTimeError& error) { MsgBoxNotDone(caption, failureReason(error)); });
    }
    endForLinkEnd();
}

void frmProbeCalibration::Form_Load()
{
    txtDiamSphere_->setEnabled(true);
    txtDiamSphere_->setText(QStringLiteral("20"));
    const Collection& params = *frmParent->cParams;
    diameter_ = params.Item(QStringLiteral("Diametro Sfera")).toDouble();
    procedure_ = params.Item(QStringLiteral("Tipo Procedura")).toString();
    probeX_ = params.Item(QStringLiteral("ProbeX")).toDouble();
    probeY_ = params.Item(QStringLiteral("ProbeY")).toDouble();
    probeZ_ = params.Item(QStringLiteral("ProbeZ")).toDouble();
    probeR_ = params.Item(QStringLiteral("ProbeR")).toDouble();
    probeType_ = params.Item(QStringLiteral("ProbeType")).toString();
    if (procedure_ == QStringLiteral("SFERA")) {
        label1_->setText(QStringLiteral("SPHERE"));
        // As the system writes a number for display: "." whatever the locale, a blank for its sign.
        const QString number = QString::fromStdString(FormatGeneralNumber(diameter_, "."));
        txtDiamSphere_->setText(diameter_ < 0 ? number : QLatin1Char(' ') + number);
    } else if (procedure_ == QStringLiteral("CONO")) {
        label1_->setText(QStringLiteral("CONE"));
        txtDiamSphere_->setText(QStringLiteral("---"));
    }
    lblContatore_->setText(QStringLiteral("0"));
    count_ = 0;
    ArmInterface().EraseCalibMemoPoints();
    cParams = NewCollection({{QStringLiteral("RcLoad"), QVariant::fromValue<int16_t>(0)}});
}

void frmProbeCalibration::showEvent(QShowEvent* event)
{
    ModalForm::showEvent(event);
    Form_Activate();
}

void frmProbeCalibration::hideEvent(QHideEvent* event)
{
    // A dialog that hides without ending (its owner unloads) polls no more.
    timer1_.stop();
    ModalForm::hideEvent(event);
}

void frmProbeCalibration::Form_Activate() { timer1_.start(); }

void frmProbeCalibration::Form_Unload()
{
    timer1_.stop();
    cParams.reset();
}

void frmProbeCalibration::Timer1_Timer()
{
    // No driver's poll lets messages run, so ticks do not nest; a tick that came inside a poll that
    // let them run would be dropped, and so is one that comes while the link is opened or closed.
    if (tickRunning_ || searching_ || !collecting() || frmParent->linkChanging())
        return;
    {
        Running running(routinesRunning_);
        tick();
    }
    endForLinkEnd();
}

void frmProbeCalibration::tick()
{
    QString cause;
    {
        Busy busy(tickRunning_);
        try {
            poll();
            return;
        } catch (const RunTimeError& error) {
            cause = failureReason(error);
        }
    }
    // A tick that raises an error would raise it again every 10 ms: the arm is polled no more, the
    // points stored so far stay, and the box says why.
    pollFailed_ = true;
    timer1_.stop();
    MsgBox(QStringLiteral("The arm is no longer read for the calibration: %1").arg(cause), QMessageBox::Warning,
           QStringLiteral("Orvix"));
}

void frmProbeCalibration::poll()
{
    int16_t codPoint = 0;
    const int16_t rc = ArmInterface().UpdateProperties(codPoint, probeX_, probeY_, probeZ_, probeR_,
                                                       probeType_.toStdString(), 0, 0, 0);
    if (rc != 0)
        return;
    if (codPoint == CodPointLatched) {
        if (ButtonSounds)
            PlaySoundFile(QString::fromStdString(besideProgram("button1.wav")), SND_ASYNC);
        storePoint();
    } else if (codPoint == CodPointStream) {
        storePoint();
    }
    if (ArmInterface().Button3()) {
        if (!button3Held_) {
            cmdEraseLast_Click();
            button3Held_ = true;
        }
    } else {
        button3Held_ = false;
    }
}

void frmProbeCalibration::storePoint()
{
    if (count_ >= MaxPoints)
        return;
    ArmInterface().MemoCalibPoint();
    ++count_;
    showCount();
}

void frmProbeCalibration::showCount() { lblContatore_->setText(QString::number(count_)); }

void frmProbeCalibration::cmdEraseLast_Click()
{
    if (searching_)
        return;
    ArmInterface().EraseLastCalibMemoPoint();
    if (count_ > 0) {
        --count_;
        showCount();
    }
}

void frmProbeCalibration::cmdEraseAll_Click()
{
    if (searching_)
        return;
    ArmInterface().EraseCalibMemoPoints();
    if (count_ > 0) {
        lblContatore_->setText(QStringLiteral("0"));
        count_ = 0;
    }
}

void frmProbeCalibration::cmdOK_Click()
{
    if (searching_)
        return;
    if (tickRunning_) {
        // Clicked inside a tick (possible only if its poll let messages run): the search waits for
        // the tick's end (unless the dialog has ended meanwhile).
        QTimer::singleShot(TickMilliseconds, this, [this] {
            if (isEnabled())
                runButton(cmdOK_->text(), &frmProbeCalibration::cmdOK_Click);
        });
        return;
    }
    if (count_ < MinPoints) {
        MsgBox(QStringLiteral("There are not enought measures"), QMessageBox::Warning, QStringLiteral("Orvix"));
        return;
    }
    timer1_.stop();
    const bool shown = isVisible();
    double deviation = 0;
    std::optional<QString> failure;
    {
        Busy busy(searching_);
        Hourglass hourglass;
        try {
            if (procedure_ == QStringLiteral("SFERA"))
                deviation = ArmInterface().ProbeCalibration(true, newProbe_[0], newProbe_[1], newProbe_[2], diameter_);
            else
                deviation = ArmInterface().ProbeCalibration(false, newProbe_[0], newProbe_[1], newProbe_[2], 0);
        } catch (const RunTimeError& error) {
            failure = failureReason(error);
            // The points that cannot tell the offsets are still stored: say how to drop them.
            if (error.number() == err::Undetermined)
                *failure += QStringLiteral(" If the points collected so far are the cause, \"Erase all measures\" "
                                           "drops them (\"Erase last measure\" or arm button 3 drops the last one).");
        }
    }
    // The search lets messages run: a window unloaded meanwhile has ended the dialog, and nothing
    // is left to accept; a link that ended meanwhile ends it as "Cancel" does.
    if ((shown && !isVisible()) || linkEnded_)
        return;
    if (failure) {
        // As with too few points, collecting goes on: the operator may erase points and try again.
        MsgBox(QStringLiteral("The calibration was not computed: %1").arg(*failure), QMessageBox::Warning,
               QStringLiteral("Orvix"));
        if (collecting() && (!shown || isVisible()))
            timer1_.start();
        return;
    }
    const QString question = QStringLiteral("Accept the calibration? - Error= %1, cooX= %2, cooY= %3, cooZ= %4")
                                 .arg(FixedNumber(deviation, "#0.000"), FixedNumber(newProbe_[0], "#0.000"),
                                      FixedNumber(newProbe_[1], "#0.000"), FixedNumber(newProbe_[2], "#0.000"));
    const bool accepted = MsgBoxYesNo(question, QMessageBox::NoIcon, QStringLiteral("Orvix"));
    if (!linkEnded_)
        endDialog(accepted ? 0 : 1);
}

void frmProbeCalibration::cmdCancel_Click()
{
    if (searching_)
        return;
    endDialog(1);
}

void frmProbeCalibration::LinkEnded(const QString& why)
{
    if (!isVisible() || !isEnabled() || linkEnded_)
        return;
    linkEnded_ = true;
    linkEndCause_ = why;
    timer1_.stop();
    // Told from the event loop: whatever ended the link has finished, and a box does not hold up
    // what waited for it ("Exit", say).
    QTimer::singleShot(0, this, [this] { runHandler([this] { endForLinkEnd(); }); });
}

void frmProbeCalibration::endForLinkEnd()
{
    if (!linkEnded_ || linkEndTold_ || routinesRunning_ > 0 || !isVisible() || !isEnabled())
        return;
    linkEndTold_ = true;
    MsgBox(QStringLiteral("The calibration ends without storing anything: the link to the arm has ended.\n%1")
               .arg(linkEndCause_),
           QMessageBox::Warning, QStringLiteral("Orvix"));
    endDialog(1);
}

void frmProbeCalibration::endDialog(int16_t rc)
{
    cParams = NewCollection({{QStringLiteral("Rc"), QVariant::fromValue<int16_t>(rc)},
                             {QStringLiteral("newProbeX"), newProbe_[0]},
                             {QStringLiteral("newProbeY"), newProbe_[1]},
                             {QStringLiteral("newProbeZ"), newProbe_[2]}});
    timer1_.stop();
    endModal();
}

}  // namespace orvix
