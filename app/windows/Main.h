#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvix {

class CArm;
class MainWindowBase;

// An arm model the program can run: the "Model" setting's text, its driver and its main window.
struct ArmModelEntry {
    QString name;
    std::function<std::shared_ptr<CArm>()> createDriver;
    std::function<std::unique_ptr<MainWindowBase>()> createWindow;
};

// The models, in the order in which the start-up compares the setting with them.
const std::vector<ArmModelEntry>& armModels();

// The start-up: reads the settings, plays the start sound and shows the splash when "Show Intro"
// is on, creates the arm facade, hands it the driver of the "Model" setting (RunTimeError 5 for a
// model the program does not know; case and blanks count), initialises it with the COM port and
// loads the model's main window, which hides behind its tray icon. The splash closes at the end.
// Returns the loaded main window, which MainForm names; with "Debug" on, no driver and no window
// are chosen and the result is empty, as it is when SIGTERM, SIGINT or SIGHUP came during the
// splash's wait (endSignalReceived): the start-up then ends there. Every error goes to the caller;
// the splash closes with it.
std::unique_ptr<MainWindowBase> Main();

// What the program tells the user before it ends in debug mode.
QString debugModeText();

}  // namespace orvix
