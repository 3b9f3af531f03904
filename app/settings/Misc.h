#pragma once

#include <QString>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace orvix {

class CalibrationCaller;

// Flags of PlaySoundFile.
inline constexpr int32_t SND_ASYNC = 1;      // return at once; the sound plays in the background
inline constexpr int32_t SND_NODEFAULT = 2;  // no default sound for a missing file

// What PlaySoundFile plays for a path: the file when it exists, else the sound theme's event
// "bell" (nothing with SND_NODEFAULT).
struct SoundChoice {
    QString file;     // the file to play, or empty
    QString eventId;  // the theme's event to play, or empty
};
SoundChoice ChooseSound(const QString& path, int32_t flags);

// Plays a sound file in the background, cutting off the sound this function started before.
// Sounds always play asynchronously (every caller passes SND_ASYNC). A missing file plays the
// theme's "bell". Having no sound device is no error: nothing is heard and nothing is reported.
void PlaySoundFile(const QString& path, int32_t flags);
// Tests: sounds go to `hook` instead of the sound device while one is set.
void setSoundHook(std::function<void(const QString& path, int32_t flags)> hook);

// The system beep (QApplication::beep()); tests put a hook of their own in its place, and an
// empty hook goes back to the system beep.
void Beep();
void setBeepHook(std::function<void()> hook);

// The probe database of the arm model: "<facade's Name>.mdb" beside the program. RunTimeError 91
// while there is no facade.
QString ProbeDatabaseFile();

// The first field of the first row of a query on the probe database, as text: numbers in the
// general number format with the system's decimal separator. Empty when there is no row, the
// field is null, or anything fails (the database file is never created).
QString QueryFirstValue(const QString& sql);

// Fills a query pattern: each "%x" takes the next argument as text (numbers in the general number
// format with the system's decimal separator), "%%" stands for "%", a "%" before any other
// character and a final "%" vanish. More "%x" than arguments raise RunTimeError 9.
QString FormatParams(const QString& pattern, const QVariantList& args);

// The system's decimal separator, read from the system's locale once, at the first call (the
// start-up makes it). Texts shown to the user, sent to the TCP client or typed in by the user
// follow it; files and settings of the arm model always use ".". Nothing follows the C library's
// locale.
QString DecimalSeparator();

// Puts a separator in place of the system's, for tests; an empty one reads the system's again.
void SetDecimalSeparator(const QString& separator);

// A number in the general number format with the system's decimal separator.
QString GeneralNumber(double value);

// A number in a display format such as "#0.000" (FormatFixedNumber) with the system's decimal
// separator.
QString FixedNumber(double value, std::string_view pattern);

// A text typed with the system's decimal separator read as a number ("." is read too);
// RunTimeError 13 when it is no number, 6 when it is too large.
double TextToDouble(const QString& text);

// A text read as a 16-bit integer, written with the system's decimal separator and rounded half
// to even; RunTimeError 13 when it is no number, 6 when it does not fit.
int16_t TextToInt16(const QString& text);

// A value as text the way the probe database and the TCP client read it: numbers in the general
// number format with the system's decimal separator, truth values as -1 and 0, null as empty.
QString ValueText(const QVariant& value);

// Calibrates the active probe (offsets X, Y, Z, radius R, type letter): asks for the procedure
// (sphere or cone), tests the link and collects the points in the calibration dialog, both modal
// over `frmParent`. Result 0: calibrated and accepted, the new offsets in newXYZ; 1: the arm is
// not connected (newXYZ untouched); 2: no active probe, or the settings were cancelled (newXYZ
// untouched), or the calibration was cancelled or not accepted (-1 in all three).
int16_t CalibrateActiveProbe(CalibrationCaller& frmParent, double X, double Y, double Z, double R, const QString& type,
                             std::array<double, 3>& newXYZ);

}  // namespace orvix
