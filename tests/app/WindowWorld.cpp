/*
 * Builds the program folder and global settings that a main window reads, with the scriptable
 * driver behind the facade. It also drives the data server from a real socket to read back the
 * probe list. The constructor sets the program directory before writing files into it, and the
 * destructor resets the globals it set.
 */
#include "WindowWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QTcpSocket>

#include <stdexcept>

#include "AppFixtures.h"
#include "arm/Module1Arm.h"
#include "common/ProgramDirectory.h"
#include "probes/ActiveProbe.h"
#include "settings/Module1.h"

namespace orvix::test {

namespace {

void makeIcon(const QString& path, Qt::GlobalColor colour)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(colour);
    // A failed save throws, so the world is not built without the tray pictures.
    if (!picture.save(path, "ICO"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Lets the program's events run for `ms` milliseconds.
void runEvents(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Each pass waits at most 5 ms for events, so the loop ends close to `ms`.
    while (elapsed.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

WindowWorld::WindowWorld(const std::string& model, int16_t axes, const std::vector<QVariantList>& probeRows)
    : arm_(std::make_shared<FakeArm>(model, axes))
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    setProgramDirectory(dir_.path().toStdString());
    makeIcon(dir_.path() + "/Connected.ico", Qt::green);
    makeIcon(dir_.path() + "/Disconnected.ico", Qt::red);
    apptest::createProbeDatabase(dir_.path() + "/" + QString::fromStdString(model) + ".mdb", probeRows);
    ActiveProbe::instance().clear();
    ButtonSounds = false;
    MouseAxisX = 5;
    MouseAxisY = 6;
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    // The facade is installed first and then given the driver. The world keeps its own shared
    // pointer, so tests can still script the arm.
    ArmInterface().setKelmo_Arm(arm_);
}

WindowWorld::~WindowWorld()
{
    SetArmInterface(nullptr);
    setMainWindowHandle(nullptr);
    setProgramDirectory("");
}

QStringList clientProbeList(FakeArm& arm, const std::function<void()>& tick)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(TcpLocalPort));
    if (!client.waitForConnected(2000))
        return {"no connection"};
    // Gives the server time to accept the client before the request is sent.
    runEvents(50);
    client.write(":B");
    client.waitForBytesWritten(1000);
    runEvents(50);
    arm.connected = true;
    arm.dataReceive = true;
    tick();
    QByteArray record;
    for (int wait = 0; wait < 200 && !record.endsWith(":Z"); ++wait) {
        client.waitForReadyRead(10);
        record += client.readAll();
    }
    // Splitting on ':' gives an empty first piece before the leading colon. mid(4) drops it and
    // the three pieces up to and including the all-zeroed flag. With no reply the record is empty
    // and so is the list.
    QStringList fields = QString::fromLatin1(record).split(':').mid(4);
    fields.removeAll("Z");
    return fields;
}

}  // namespace orvix::test
