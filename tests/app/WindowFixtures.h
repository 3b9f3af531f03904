#pragma once
// Fixtures of the main-window and start-up tests: a scripted arm driver and a program folder with
// the sample files.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "arm/CArm.h"
#include "common/RunTimeError.h"

namespace orvix::testing {

// A Wexor-like driver whose readings the test sets.
class FakeArm : public CArm {
public:
    std::string name = "Wexor";
    bool connection = false;
    bool linkAnswers = true;  // IsConnected while open
    int16_t pollResult = 0;   // UpdateProperties' code
    int pollError = 0;        // a RunTimeError number UpdateProperties raises, 0 for none
    int16_t nextCodPoint = 1;
    double coo[3] = {0, 0, 0};
    bool buttons[3] = {false, false, false};
    std::array<double, 6> angles{};
    std::array<bool, 6> zeroed{};
    std::array<int16_t, 6> outOfRange{};
    double tempIn = 20, tempOut = 20;
    int polls = 0;
    int opens = 0, closes = 0;
    CommWindow* openedWith = nullptr;
    std::string lastEpsilon;
    double lastProbe[4] = {0, 0, 0, 0};
    std::function<void()> duringPoll;  // runs inside each poll (a driver that lets messages run)

    std::string Name() const override { return name; }
    int16_t NumberOfAxis() const override { return 6; }
    int16_t CodPoint() const override { return codPoint_; }
    int16_t OutOfRange(int16_t index) const override { return outOfRange.at(check(index)); }
    bool Button1() const override { return buttons[0]; }
    bool Button2() const override { return buttons[1]; }
    bool Button3() const override { return buttons[2]; }
    double CooX(int16_t) const override { return coo[0]; }
    double CooY(int16_t) const override { return coo[1]; }
    double CooZ(int16_t) const override { return coo[2]; }
    double ExtX(int16_t) const override { return coo[0]; }
    double ExtY(int16_t) const override { return coo[1]; }
    double ExtZ(int16_t) const override { return coo[2]; }
    double Angles(int16_t index) const override { return angles.at(check(index)); }
    double TempIn() const override { return tempIn; }
    double TempOut() const override { return tempOut; }
    bool Connection() const override { return connection; }
    void OpenConnection(CommWindow* hWnd) override
    {
        ++opens;
        openedWith = hWnd;
        connection = true;
    }
    void CloseConnection(CommWindow*) override
    {
        ++closes;
        connection = false;
    }
    bool IsConnected() override { return connection && linkAnswers; }
    int16_t IsZeroedAxis(int16_t index, bool& state) override
    {
        if (index >= 1 && index <= 6)
            state = zeroed[index - 1];
        return 0;
    }
    int16_t UpdateProperties(int16_t& CodPoint, double x, double y, double z, double r, const std::string& epsilon,
                             std::optional<double>, std::optional<double>, std::optional<double>) override
    {
        ++polls;
        lastEpsilon = epsilon;
        lastProbe[0] = x, lastProbe[1] = y, lastProbe[2] = z, lastProbe[3] = r;
        if (duringPoll)
            duringPoll();
        if (pollError)
            throw RunTimeError(pollError);
        if (pollResult != 0)
            return pollResult;
        CodPoint = codPoint_ = nextCodPoint;
        return 0;
    }

private:
    static size_t check(int16_t index)
    {
        if (index < 1 || index > 6)
            throw RunTimeError(err::OutOfRange);
        return size_t(index - 1);
    }
    int16_t codPoint_ = 0;
};

// A port of the program's range 1001 to 1009 that nothing listens on now, tried from a random one
// so that test programs running side by side seldom choose the same; 0 when all are taken.
inline int16_t freeProgramPort()
{
    const int first = QRandomGenerator::global()->bounded(9);
    for (int i = 0; i < 9; ++i) {
        const auto port = int16_t(1001 + (first + i) % 9);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

// Runs the sample-data generator that lies beside the program's build (build/bin/sampledata).
inline bool makeSampleFiles(const QString& folder, const QString& what = QStringLiteral("model"),
                            const QString& model = QStringLiteral("Wexor"))
{
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../sampledata");
    QStringList args = what == QStringLiteral("sounds") ? QStringList{what, folder} : QStringList{what, model, folder};
    return QProcess::execute(tool, args) == 0;
}

// The tray icon's pictures, copied from the build.
inline bool copyIcons(const QString& folder)
{
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../");
    bool ok = true;
    for (const char* icon : {"Connected.ico", "Disconnected.ico"})
        ok = QFile::copy(bin + QLatin1String(icon), folder + QLatin1Char('/') + QLatin1String(icon)) && ok;
    return ok;
}

}  // namespace orvix::testing
