#pragma once

#include "arm/Module1Arm.h"  // ArmInterface(): the program's one arm facade

#include <QString>

#include <cstdint>
#include <string>

class QWidget;

namespace orvix {

// Program-wide settings and state, one instance each for the whole run.

// The registry key that holds the settings, and its parent.
inline const QString SettingsParentKey = QStringLiteral("Software\\Kelmo S.r.l.");
inline const QString SettingsKey = QStringLiteral("Software\\Kelmo S.r.l.\\Orvix");

extern QString ArmModel;         // "Model": "Wexor", "Pramo" or "Tuvik" (checked by the start-up)
extern int16_t ComPort;          // "COM port", 1 to 256
extern int16_t TcpLocalPort;     // "TCP local port", 1001 to 1009
extern bool DebugMode;           // "Debug": no driver and no main window are chosen
extern bool ButtonSounds;        // "Buttons sounds": play "button1.wav" on each latched point
extern int16_t MouseAxisX;       // "Axis cooX mouse": joint whose angle moves the pointer sideways
extern int16_t MouseAxisY;       // "Axis cooY mouse": joint whose angle moves the pointer up and down
extern QWidget* MainForm;        // the main window chosen for the model, or none
extern int32_t ActiveProbeId;    // IdTastatore of the active probe; -1 while none is chosen
extern int32_t ActiveProbeCode;  // Codice of the active probe; 0 until the main window sets it
// ActiveProbeId and ActiveProbeCode are the faces of the active probe's owner (probes/ActiveProbe):
// no other code of the program writes them once the settings are read.

// Reads the settings into the variables above, creating the key with its defaults when it is
// missing (the parent key first), and replacing out-of-range values. Sets ActiveProbeId to -1.
// Gives "Debug" and "Show Intro" back through debugMode (the caller passes DebugMode itself) and
// showIntro. A port or axis setting that is no number raises RunTimeError 13, one outside 16 bits
// 6, naming the setting, its value and the file; a key that cannot be created raises 1001. What
// was read before the failure stays read.
void LoadSettings(bool& debugMode, bool& showIntro);

// Where a setting comes from, for an error it causes: its name, its value and the file of the key.
std::string SettingWhere(const QString& name, const QString& value);

// Writes id as decimal text into the value "Active probe code" of the settings key.
void SaveActiveProbeCode(const int32_t& id);

}  // namespace orvix
