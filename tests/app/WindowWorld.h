#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeArm.h"
#include "arm/Module1Arm.h"

namespace orvix::test {

// What a main window needs around it: a program folder with the tray icon's pictures and the
// model's probe database, the settings it reads, and the facade over a scriptable driver, set as
// the program's ArmInterface while the object lives. Balloons and message boxes stay off screen.
class WindowWorld {
public:
    WindowWorld(const std::string& model, int16_t axes, const std::vector<QVariantList>& probeRows);
    ~WindowWorld();
    WindowWorld(const WindowWorld&) = delete;
    WindowWorld& operator=(const WindowWorld&) = delete;

    FakeArm& arm() { return *arm_; }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::shared_ptr<FakeArm> arm_;
};

// A loaded main window of type W in its world; it is unloaded (if the test did not) before the
// world goes.
template <class W>
class LoadedWindow {
public:
    LoadedWindow(const std::string& model, int16_t axes, const std::vector<QVariantList>& probeRows)
        : world(model, axes, probeRows), window(std::make_unique<W>())
    {
        setMainWindowHandle(window->windowHandle());
        window->Load();
    }
    ~LoadedWindow()
    {
        if (!window->IsUnloaded())
            window->ExitProgram();
        window.reset();
    }
    LoadedWindow(const LoadedWindow&) = delete;
    LoadedWindow& operator=(const LoadedWindow&) = delete;

    WindowWorld world;
    std::unique_ptr<W> window;
};

// The client's probe list: a client connected to the data server on TcpLocalPort asks for it with
// "B", and `tick`, one poll of the window over `arm` (connected, with data), sends it. The record's
// fields after the all-zeroed flag; {"no connection"} when no server listens.
QStringList clientProbeList(FakeArm& arm, const std::function<void()>& tick);

template <class W>
QStringList clientProbeList(LoadedWindow<W>& loaded)
{
    return clientProbeList(loaded.world.arm(), [&] { loaded.window->Timer1_Timer(); });
}

}  // namespace orvix::test
