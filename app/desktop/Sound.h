#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace orvix {

// The desktop's sounds: sound files and the system beep.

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

}  // namespace orvix
