/*
 * Sounds, the beep, number text and query parameters for the rest of the program, plus the
 * calibration of the active probe. Sounds go through one libcanberra context that is made on first
 * use, and the beep goes through the application. Each of them can instead be routed to a test
 * hook held in a function-local static. Every number conversion here reads the one decimal
 * separator the program keeps, which is taken from the system locale on first use. Calibration
 * runs two modal dialogs in turn through the caller's parameter collection and unloads both before
 * it returns.
 */
#include "settings/Misc.h"

#include "common/Conversions.h"
#include "common/FixedNumberFormat.h"
#include "common/NumberFormat.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "probes/ProbeConnection.h"
#include "probes/frmImpCalibProbe.h"
#include "probes/frmProbeCalibration.h"
#include "settings/Module1.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>

#include <canberra.h>

namespace orvix {
namespace {

// The one id of the program's sounds: a new sound cancels the one still playing.
constexpr uint32_t ProgramSoundId = 1;

// Created at the first sound and kept for the run.
ca_context* soundContext()
{
    // Static initialization runs this once, and a failed creation is kept as null, so every later
    // sound is skipped without trying again.
    static ca_context* const context = [] {
        ca_context* created = nullptr;
        if (ca_context_create(&created) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Orvix", nullptr);
        return created;
    }();
    return context;
}

}  // namespace

SoundChoice ChooseSound(const QString& path, int32_t flags)
{
    // An existing file wins whatever the flags. A missing "click.wav" with flags 0 gives the event
    // "bell", and with SND_NODEFAULT gives an empty choice, for which PlaySoundFile plays nothing.
    if (QFileInfo(path).isFile())
        return {path, QString()};
    if (flags & SND_NODEFAULT)
        return {};
    return {QString(), QStringLiteral("bell")};
}

namespace {
std::function<void(const QString&, int32_t)>& soundHook()
{
    static std::function<void(const QString&, int32_t)> hook;
    return hook;
}
}  // namespace

void setSoundHook(std::function<void(const QString& path, int32_t flags)> hook) { soundHook() = std::move(hook); }

void PlaySoundFile(const QString& path, int32_t flags)
{
    // While a hook is set, neither the file check nor the sound context is touched, and the hook
    // gets the path and flags as passed.
    if (soundHook()) {
        soundHook()(path, flags);
        return;
    }
    const SoundChoice choice = ChooseSound(path, flags);
    ca_context* context = soundContext();
    // No context means no sound device: the call returns without a sound and without an error.
    if (!context)
        return;
    // Every play uses the same id, so cancelling it first stops the sound this function started
    // before, leaving at most one program sound playing.
    ca_context_cancel(context, ProgramSoundId);
    if (!choice.file.isEmpty()) {
        // The byte arrays outlive the ca_context_play call that reads their data.
        const QByteArray file = QFile::encodeName(choice.file);
        ca_context_play(context, ProgramSoundId, CA_PROP_MEDIA_FILENAME, file.constData(), nullptr);
    } else if (!choice.eventId.isEmpty()) {
        const QByteArray event = choice.eventId.toUtf8();
        ca_context_play(context, ProgramSoundId, CA_PROP_EVENT_ID, event.constData(), nullptr);
    }
}

}  // namespace orvix

namespace orvix {
namespace {

std::function<void()>& beepHook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void Beep()
{
    // Without a hook the beep needs a widget application; under a QCoreApplication, or with no
    // application at all, nothing is heard.
    if (beepHook())
        beepHook()();
    else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void setBeepHook(std::function<void()> hook) { beepHook() = std::move(hook); }

QString ProbeDatabaseFile() { return QString::fromStdString(besideProgram(ArmFacade().Name() + ".mdb")); }

namespace {

QString& decimalSeparatorInUse()
{
    static QString separator;
    return separator;
}

}  // namespace

QString DecimalSeparator()
{
    QString& separator = decimalSeparatorInUse();
    // An empty separator means none has been chosen yet, so both the first call and the first call
    // after SetDecimalSeparator("") read the locale. A locale that gives no decimal point falls
    // back to ".".
    if (separator.isEmpty()) {
        separator = QLocale::system().decimalPoint();
        if (separator.isEmpty())
            separator = QStringLiteral(".");
    }
    return separator;
}

void SetDecimalSeparator(const QString& separator) { decimalSeparatorInUse() = separator; }

QString GeneralNumber(double value)
{
    return QString::fromStdString(FormatGeneralNumber(value, DecimalSeparator().toStdString()));
}

QString FixedNumber(double value, std::string_view pattern)
{
    return QString::fromStdString(FormatFixedNumber(value, pattern, DecimalSeparator().toStdString()));
}

double TextToDouble(const QString& text) { return toDouble(text.toStdString(), DecimalSeparator().toStdString()); }

// The text is read as a double first, so the separator handling and the number check are
// TextToDouble's, and the rounding and 16-bit range are toInt16's.
int16_t TextToInt16(const QString& text) { return toInt16(TextToDouble(text)); }

QString ValueText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return GeneralNumber(value.toDouble());
    // True becomes -1, which is how the probe database and the TCP client read truth values.
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    default: return value.toString();
    }
}

QString QueryFirstValue(const QString& sql)
{
    try {
        // A RunTimeError from opening or querying gives an empty text, while exceptions of other
        // types pass through.
        return ProbeConnection(ProbeDatabaseFile()).firstValue(sql);
    } catch (const RunTimeError&) {
        return QString();
    }
}

QString FormatParams(const QString& pattern, const QVariantList& args)
{
    QString result;
    qsizetype n = 0;
    const qsizetype length = pattern.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            result += c;
            continue;
        }
        // Example: "a%xb%%c%y" with the argument "T1" gives "a T1" without the space, that is
        // "aT1b%cy". "%x" takes the argument, "%%" gives "%", and before "y" the "%" is dropped
        // and "y" is copied on the next round.
        if (i + 1 >= length)
            break;  // a final "%" vanishes
        const QChar next = pattern[i + 1];
        if (next == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
        } else if (next == QLatin1Char('x')) {
            // n counts the arguments used so far, and arguments left over at the end are ignored.
            if (n >= args.size())
                throw RunTimeError(err::OutOfRange);
            result += ValueText(args[n++]);
            ++i;
        }
        // Any other character after "%": the "%" vanishes and the character is taken next.
    }
    return result;
}

namespace {
// The result a dialog reported when it ended; one that never ended (its owner unloaded while it
// was shown) counts as cancelled.
int16_t endResult(const CollectionRef& params)
{
    // With no collection or no "Rc", the result is 1, so only an explicit 0 counts as accepted.
    if (!params || !params->Contains(QStringLiteral("Rc")))
        return 1;
    return static_cast<int16_t>(params->Item(QStringLiteral("Rc")).toInt());
}

bool loaded(const CollectionRef& params)
{
    // A dialog counts as loaded only when "RcLoad" is present and equals 0.
    return params && params->Contains(QStringLiteral("RcLoad")) && params->Item(QStringLiteral("RcLoad")).toInt() == 0;
}
}  // namespace

int16_t CalibrateActiveProbe(CalibrationCaller& frmParent, double X, double Y, double Z, double R, const QString& type,
                             std::array<double, 3>& newXYZ)
{
    // -1 is the id LoadSettings sets at every start, so no calibration can run until a probe is
    // chosen.
    if (ActiveProbeId == -1)
        return 2;

    // A dialog that does not report a completed load is not shown, and the routine then reports
    // nothing calibrated.
    int16_t result = 2;
    frmImpCalibProbe settings(frmParent);
    // The settings dialog is loaded against a fresh collection. The collection is later replaced
    // by the calibration parameters and is reset on every way out.
    frmParent.cParams = NewCollection();
    settings.Form_Load();
    std::unique_ptr<frmProbeCalibration> calibration;
    if (loaded(settings.cParams)) {
        settings.showModal();
        if (endResult(settings.cParams) == 0) {
            // The link is checked after the settings are accepted but before the calibration
            // dialog is built. Result 1 leaves newXYZ untouched, and the settings dialog is
            // unloaded first.
            if (!ArmFacade().IsConnected()) {
                settings.Form_Unload();
                frmParent.cParams.reset();
                return 1;
            }
            const QString procedure = settings.cParams->Item(QStringLiteral("Tipo Procedura")).toString();
            const double diameter = settings.cParams->Item(QStringLiteral("Diametro Sfera")).toDouble();

            calibration = std::make_unique<frmProbeCalibration>(frmParent);
            frmParent.cParams = NewCollection({{QStringLiteral("Tipo Procedura"), procedure},
                                               {QStringLiteral("Diametro Sfera"), diameter},
                                               {QStringLiteral("ProbeX"), X},
                                               {QStringLiteral("ProbeY"), Y},
                                               {QStringLiteral("ProbeZ"), Z},
                                               {QStringLiteral("ProbeR"), R},
                                               {QStringLiteral("ProbeType"), type}});
            calibration->Form_Load();
            if (loaded(calibration->cParams)) {
                calibration->showModal();
                // A cancelled or rejected calibration sets all three offsets to -1, while the
                // result stays 2.
                if (endResult(calibration->cParams) != 0) {
                    newXYZ = {-1, -1, -1};
                } else {
                    result = 0;
                    newXYZ = {calibration->cParams->Item(QStringLiteral("newProbeX")).toDouble(),
                              calibration->cParams->Item(QStringLiteral("newProbeY")).toDouble(),
                              calibration->cParams->Item(QStringLiteral("newProbeZ")).toDouble()};
                }
            }
        }
    }
    // The settings dialog is unloaded before the calibration dialog, and the calibration dialog
    // only when it was built.
    settings.Form_Unload();
    if (calibration)
        calibration->Form_Unload();
    frmParent.cParams.reset();
    return result;
}

}  // namespace orvix
