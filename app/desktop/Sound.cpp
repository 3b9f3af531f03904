/*
 * Picks and plays the program's sounds through libcanberra and rings the system beep. ChooseSound
 * picks an existing file, or else the theme's "bell" event. PlaySoundFile plays that choice on one
 * context, created lazily and kept, under one fixed id. Tests can send sounds and beeps to hooks
 * held in function-local statics; setting an empty hook brings back the real sound. Beep sounds
 * only when the application object is a QApplication.
 */
#include "desktop/Sound.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <canberra.h>

namespace orvix {
namespace {

// The one id of the program's sounds: a new sound cancels the one still playing.
constexpr uint32_t ProgramSoundId = 1;

// Created at the first sound and kept for the run.
ca_context* soundContext()
{
    // The lambda runs once, at the first call. A failed creation is kept as null, so no later call
    // tries again and every sound stays silent.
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
    // isFile is false for a directory as well as for a missing path, so both fall through to the
    // default below.
    if (QFileInfo(path).isFile())
        return {path, QString()};
    // For example, flags 3 (SND_ASYNC | SND_NODEFAULT) with a missing file give two empty fields,
    // and nothing is played.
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
    // The hook is checked before ChooseSound, so tests see the caller's raw path and flags.
    if (soundHook()) {
        soundHook()(path, flags);
        return;
    }
    const SoundChoice choice = ChooseSound(path, flags);
    ca_context* context = soundContext();
    if (!context)
        return;
    // Cancelling the shared id before playing is what cuts off the sound still playing; it happens
    // even when the choice turns out empty.
    ca_context_cancel(context, ProgramSoundId);
    if (!choice.file.isEmpty()) {
        // encodeName gives the bytes of the path in the local file-system encoding that the file
        // name property takes.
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
    if (beepHook())
        beepHook()();
    else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void setBeepHook(std::function<void()> hook) { beepHook() = std::move(hook); }

}  // namespace orvix
