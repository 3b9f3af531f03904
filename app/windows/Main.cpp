/*
 * Runs the start-up in a fixed order: settings, the optional splash, the arm facade, then the
 * driver and window of the entry whose name equals the "Model" setting. The facade is set even in
 * debug mode, just before the empty return. MainForm and the main window handle name the new
 * window before Init and Load run, and are cleared again if either throws.
 */
#include "windows/Main.h"

#include "arm/CPramo.h"
#include "arm/CTuvik.h"
#include "arm/CWexor.h"
#include "arm/Module1Arm.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "settings/Module1.h"
#include "windows/EndSignals.h"
#include "windows/frmPramo.h"
#include "windows/frmSplash.h"
#include "windows/frmTuvik.h"
#include "windows/frmWexor.h"

namespace orvix {

const std::vector<ArmModelEntry>& armModels()
{
    // Built once, on the first call; each lambda makes a new driver or window every time it is
    // called.
    static const std::vector<ArmModelEntry> models{
        {QStringLiteral("Wexor"), [] { return std::make_shared<CWexor>(); },
         [] { return std::make_unique<frmWexor>(); }},
        {QStringLiteral("Pramo"), [] { return std::make_shared<CPramo>(); },
         [] { return std::make_unique<frmPramo>(); }},
        {QStringLiteral("Tuvik"), [] { return std::make_shared<CTuvik>(); },
         [] { return std::make_unique<frmTuvik>(); }},
    };
    return models;
}

QString debugModeText()
{
    return QStringLiteral(
        "Orvix runs in debug mode (the setting \"Debug\" is \"1\"): it starts no arm driver and no main "
        "window, so there is nothing to do and the program ends.\n\n"
        "Set \"Debug\" to \"0\" in the program's settings to use the arm.");
}

std::unique_ptr<MainWindowBase> Main()
{
    bool showIntro = false;
    LoadSettings(DebugMode, showIntro);

    std::unique_ptr<frmSplash> splash;
    if (showIntro) {
        PlaySoundFile(QString::fromStdString(besideProgram("splash.wav")), SND_ASYNC);
        splash = std::make_unique<frmSplash>();
        splash->show();
        splash->repaint();
        bool setup = false;
        splash->AspettaTimer(setup);
        // A signal that came meanwhile ends the start-up here: nothing is held yet.
        if (endSignalReceived())
            return nullptr;
    }

    SetArmInterface(std::make_unique<clsKelmoInterface>());
    if (DebugMode)
        return nullptr;

    const ArmModelEntry* model = nullptr;
    // An exact comparison: "wexor" or "Wexor " matches no entry and raises InvalidCall.
    for (const ArmModelEntry& entry : armModels())
        if (entry.name == ArmModel) {
            model = &entry;
            break;
        }
    if (!model)
        throw RunTimeError(err::InvalidCall)
            .addWhere(SettingWhere(QStringLiteral("Model"), ArmModel) +
                      " (expected \"Wexor\", \"Pramo\" or \"Tuvik\")");
    ArmInterface().setKelmo_Arm(model->createDriver());
    std::unique_ptr<MainWindowBase> window = model->createWindow();
    MainForm = window.get();
    setMainWindowHandle(window->windowHandle());
    try {
        ArmInterface().Init(ComPort);
        window->Load();
    } catch (...) {
        // Cleared before rethrowing, since the caller never gets the window and the unique_ptr
        // destroys it while unwinding.
        MainForm = nullptr;
        setMainWindowHandle(nullptr);
        throw;
    }
    // Only a successful start-up reaches here; on an error the splash's unique_ptr destroys it
    // while unwinding.
    splash.reset();
    return window;
}

}  // namespace orvix
