/*
 * Keeps the program-wide settings in globals and fills them from the settings key under
 * HKEY_CURRENT_USER. That key and its parent are created the first time, with a default for each
 * value. LoadSettings has to run before the globals are read. Number settings pass through
 * TextToInt16, so they follow the decimal separator in use, and ports outside their ranges are set
 * back to their defaults.
 */
#include "settings/Module1.h"

#include "common/RunTimeError.h"
#include "settings/RegistryAPI.h"
#include "text/NumberText.h"

namespace orvix {

QString ArmModel;
int16_t ComPort = 0;
int16_t TcpLocalPort = 0;
bool DebugMode = false;
bool ButtonSounds = false;
int16_t MouseAxisX = 0;
int16_t MouseAxisY = 0;
QWidget* MainForm = nullptr;
// It stays 0 until LoadSettings sets it to -1.
int32_t ActiveProbeId = 0;
int32_t ActiveProbeCode = 0;

namespace {

QString readSetting(const char* name)
{
    return QueryValue(HKEY_CURRENT_USER, SettingsKey, QLatin1String(name), REG_SZ, QString()).toString();
}

// A setting as a 16-bit integer: empty gives 0; a number is rounded half to even, written with the
// system's decimal separator; anything else raises 13, a number outside 16 bits 6.
int16_t readInt16Setting(const char* name)
{
    const QString text = readSetting(name);
    try {
        return text.isEmpty() ? 0 : TextToInt16(text);
    } catch (RunTimeError& e) {
        // The error is given the setting's name, text and file and then rethrown. LoadSettings
        // therefore stops at the first bad number, and the globals after it keep their earlier
        // values.
        e.addWhere(SettingWhere(QLatin1String(name), text));
        throw;
    }
}

// A switch setting: "1" is on, "0" off, any other text counts as `otherwise`.
bool switchSetting(const QString& text, bool otherwise)
{
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    return otherwise;
}

}  // namespace

void LoadSettings(bool& debugMode, bool& showIntro)
{
    // The parent key is created first, so that the settings key can be created under it.
    if (!KeyExists(HKEY_CURRENT_USER, SettingsParentKey))
        CreateNewKey(HKEY_CURRENT_USER, SettingsParentKey);
    // Defaults are written only when the key is missing. In a key that exists, a missing value
    // reads as empty: "COM port" then gives 0, which the range check below turns into 1.
    if (!KeyExists(HKEY_CURRENT_USER, SettingsKey)) {
        CreateNewKey(HKEY_CURRENT_USER, SettingsKey);
        static const char* const defaults[][2] = {
            {"Model", "Tuvik"},       {"COM port", "1"},       {"TCP local port", "1001"},  {"Debug", "0"},
            {"Show Intro", "1"},      {"Buttons sounds", "0"}, {"Active probe code", "-1"}, {"Axis cooX mouse", "5"},
            {"Axis cooY mouse", "6"},
        };
        for (const auto& value : defaults)
            SetKeyValue(HKEY_CURRENT_USER, SettingsKey, QLatin1String(value[0]), REG_SZ, QLatin1String(value[1]));
    }

    ArmModel = readSetting("Model");
    ComPort = readInt16Setting("COM port");
    TcpLocalPort = readInt16Setting("TCP local port");
    ActiveProbeId = -1;  // "Active probe code" is never read: every start begins without a probe
    MouseAxisX = readInt16Setting("Axis cooX mouse");
    MouseAxisY = readInt16Setting("Axis cooY mouse");
    const QString debugText = readSetting("Debug");
    const QString showIntroText = readSetting("Show Intro");
    const QString buttonSoundsText = readSetting("Buttons sounds");

    DebugMode = switchSetting(debugText, false);
    debugMode = DebugMode;
    // Any text other than "0" or "1", including empty, leaves the intro on, while the debug and
    // sound switches stay off.
    showIntro = switchSetting(showIntroText, true);
    ButtonSounds = switchSetting(buttonSoundsText, false);

    // A stored "300" gives COM port 1, and a TCP port "1010" gives 1001.
    if (ComPort < 1 || ComPort > 256)
        ComPort = 1;
    if (TcpLocalPort < 1001 || TcpLocalPort > 1009)
        TcpLocalPort = 1001;
}

std::string SettingWhere(const QString& name, const QString& value)
{
    // For example, Setting "COM port" = "abc" in the key's file name.
    return QStringLiteral("Setting \"%1\" = \"%2\" in %3")
        .arg(name, value, KeyFile(HKEY_CURRENT_USER, SettingsKey))
        .toStdString();
}

void SaveActiveProbeCode(const int32_t& id)
{
    // The id is written as decimal text, and LoadSettings never reads it back.
    SetKeyValue(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("Active probe code"), REG_SZ, QString::number(id));
}

}  // namespace orvix
