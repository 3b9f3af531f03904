/*
 * Runs a probe calibration through two modal dialogs: the settings dialog first, then the
 * calibration dialog. The settings dialog is loaded and shown. On OK, with the arm connected, its
 * procedure and diameter are copied into the caller's collection together with the probe's current
 * offsets. The calibration dialog reads that collection in its Form_Load. Each dialog marks a
 * completed load with "RcLoad" and reports how it ended with "Rc" in its own collection. The
 * caller's collection is reset on every way out, so no parameters outlive the call.
 */
#include "calibration/CalibrateActiveProbe.h"

#include "calibration/frmImpCalibProbe.h"
#include "calibration/frmProbeCalibration.h"
#include "settings/Module1.h"

namespace orvix {

namespace {
// The result a dialog reported when it ended; one that never ended (its owner unloaded while it
// was shown) counts as cancelled.
int16_t endResult(const CollectionRef& params)
{
    // A null collection or one with no "Rc" key gives 1, which the caller treats like Cancel.
    if (!params || !params->Contains(QStringLiteral("Rc")))
        return 1;
    return static_cast<int16_t>(params->Item(QStringLiteral("Rc")).toInt());
}

bool loaded(const CollectionRef& params)
{
    // A null collection, a missing "RcLoad" or any value other than 0 all count as not loaded.
    return params && params->Contains(QStringLiteral("RcLoad")) && params->Item(QStringLiteral("RcLoad")).toInt() == 0;
}
}  // namespace

int16_t CalibrateActiveProbe(CalibrationCaller& frmParent, double X, double Y, double Z, double R, const QString& type,
                             std::array<double, 3>& newXYZ)
{
    // No active probe: the routine returns at once, and newXYZ keeps its values.
    if (ActiveProbeId == -1)
        return 2;

    // A dialog that does not report a completed load is not shown, and the routine then reports
    // nothing calibrated.
    int16_t result = 2;
    frmImpCalibProbe settings(frmParent);
    frmParent.cParams = NewCollection();
    settings.Form_Load();
    std::unique_ptr<frmProbeCalibration> calibration;
    if (loaded(settings.cParams)) {
        settings.showModal();
        if (endResult(settings.cParams) == 0) {
            // The link is tested only after the settings were accepted. The settings are unloaded
            // and the caller's collection cleared before returning 1, and newXYZ is left as it
            // was.
            if (!ArmInterface().IsConnected()) {
                settings.Form_Unload();
                frmParent.cParams.reset();
                return 1;
            }
            const QString procedure = settings.cParams->Item(QStringLiteral("Tipo Procedura")).toString();
            const double diameter = settings.cParams->Item(QStringLiteral("Diametro Sfera")).toDouble();

            // Held in a pointer so that the cleanup below unloads it only when it was created.
            calibration = std::make_unique<frmProbeCalibration>(frmParent);
            // Must be in place before calibration->Form_Load, which reads these seven keys from
            // frmParent->cParams.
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
                if (endResult(calibration->cParams) != 0) {
                    // Cancelled or not accepted: -1 goes in all three offsets and result stays 2.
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
    // Cleanup reached on every path except the not-connected return, which does its own.
    settings.Form_Unload();
    if (calibration)
        calibration->Form_Unload();
    frmParent.cParams.reset();
    return result;
}

}  // namespace orvix
