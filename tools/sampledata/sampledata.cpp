// Writes sample files for Orvix:
//   sampledata sounds <folder>          button1.wav and splash.wav
//   sampledata model <model> <folder>   <model>.ini, <model>.par and <model>.mdb (a few probes)
//   sampledata touches <model> <folder> <sphere diameter, 0 for a cone> <ball diameter> <x> <y> <z>
//                                       a script of the simulated arm (on standard output) that
//                                       touches a calibration sphere, or sits in a cone, with a
//                                       probe of those true offsets, for the model's files in
//                                       <folder>
// The demo run and the tests share these files.
#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/ProgramDirectory.h"
#include "kinematics/CMathModel.h"
#include "tools/sampledata/CalibrationTouches.h"

namespace {

// The calibration script's timing, in milliseconds from the simulated arm's start.
constexpr int FirstTouch = 1000;
constexpr int TouchPeriod = 400;

// Pulses per turn of the sample arm's encoders: the three base joints and the wrist.
constexpr int BasePulses = 40000;
constexpr int WristPulses = 36000;

void put16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, uint32_t v) { put16(out, uint16_t(v & 0xFFFF)), put16(out, uint16_t(v >> 16)); }

// A mono 16-bit PCM file of the given tones (frequency in Hz, length in seconds), each faded in
// and out.
bool writeWave(const std::string& path, const std::vector<std::pair<double, double>>& tones)
{
    const uint32_t rate = 22050;
    std::vector<int16_t> samples;
    for (const auto& [frequency, seconds] : tones) {
        const auto n = static_cast<size_t>(seconds * rate);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            const double envelope = std::min({1.0, t / 0.01, (seconds - t) / 0.03});
            samples.push_back(int16_t(std::lround(9000 * envelope * std::sin(2 * M_PI * frequency * t))));
        }
    }
    std::ofstream out(path, std::ios::binary);
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);  // bytes per second
    put16(out, 2);         // block align
    put16(out, 16);        // bits per sample
    out.write("data", 4);
    put32(out, dataBytes);
    for (int16_t s : samples)
        put16(out, uint16_t(s));
    return bool(out);
}

bool writeSounds(const QString& folder)
{
    const std::string dir = folder.toStdString();
    return writeWave(dir + "/button1.wav", {{1760, 0.08}}) &&
           writeWave(dir + "/splash.wav", {{523.25, 0.18}, {659.25, 0.18}, {783.99, 0.36}});
}

// The settings file: pulses per turn of the six encoders, the button addresses, single encoders,
// no axis bands; the Tuvik arm also numbers the latch of its stream points.
bool writeIni(const std::string& path, const QString& model)
{
    std::ofstream out(path);
    for (int axis = 1; axis <= 6; ++axis)
        out << "[Impulsi Asse " << axis << "]," << (axis <= 3 ? BasePulses : WristPulses) << "\n";
    out << "[Indirizzo Pulsante Latch],\"1\"\n"
           "[Indirizzo Pulsante 2],\"2\"\n"
           "[Indirizzo Pulsante 3],\"0\"\n"
           "[Doppio Encoder],FALSE\n"
           "[Semafori],0\n";
    if (model == QStringLiteral("Tuvik"))
        out << "[Numero Latch Flusso],4\n";
    return bool(out);
}

// The calibration file: a header record and 278 values of 16 bytes each. The model axes are
// numbered from the probe end; the lengths are those of an arm of about 1.2 m reach.
bool writePar(const std::string& path)
{
    std::vector<double> v(278, 0.0);
    // Probe offset table, entries 1 to 5: X, Y, Z offsets and ball diameter.
    const double probes[5][4] = {{0, 0, 0, 6}, {0, 0, 20, 6}, {0, 0, 50, 4}, {0, 0, 85, 3}, {0, 0, 120, 2}};
    for (int e = 0; e < 5; ++e)
        for (int k = 0; k < 4; ++k)
            v[2 + 4 * e + k] = probes[e][k];
    v[22] = 0.2;   // arm temperature offset
    v[23] = -0.1;  // part temperature offset
    struct Axis {
        double k0, k1, k2, k4, k6, k7, k8, k18;
    };
    const Axis axes[6] = {
        {0, 95, 0, 0, 0, 0.0012, 15, 0},          // model axis 1: the probe end
        {0, 62, 90, 0, 12.5, 0.0021, 40, 0},      // 2
        {310, 0, -90, 0, -3.25, 0.0017, 75, 15},  // 3: the forearm
        {0, 58, 90, 0, 7.75, 0.0009, 120, 0},     // 4
        {0, 420, -90, 0, -21.5, 0.0024, 200, 0},  // 5: the upper arm
        {0, 245, 0, 0, 4.125, 0.0011, 310, 0},    // 6: the base
    };
    for (int m = 0; m < 6; ++m) {
        const int b = 24 + 40 * m;
        v[b + 0] = axes[m].k0;
        v[b + 1] = axes[m].k1;
        v[b + 2] = axes[m].k2;
        v[b + 4] = axes[m].k4;
        v[b + 6] = axes[m].k6;
        v[b + 7] = axes[m].k7;
        v[b + 8] = axes[m].k8;
        v[b + 10] = axes[m].k18;
        v[b + 13] = 0.0004 * (m + 1);               // first angle harmonic
        v[b + 17] = 30.0 * m;                       // its phase
        v[b + 21] = 0.0015;                         // tilt about X, order 0
        v[b + 29] = -0.0011;                        // tilt about Y, order 0
        v[b + 37] = v[b + 38] = v[b + 39] = 0.023;  // thermal coefficients, per mille per degree
    }
    std::ofstream out(path, std::ios::binary);
    auto record = [&](const std::string& text) {
        std::string r = text.substr(0, 16);
        r.resize(16, ' ');
        out.write(r.data(), 16);
    };
    record("WEXOR CALIB 1.0");
    for (double value : v) {
        // Written with "." whatever the locale that QCoreApplication took from LANG.
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
        record(std::string(buffer, written.ptr));
    }
    return bool(out);
}

// The probe database: table Tastatore with a few probes. The Pramo arm's probes also have a point
// tip, offset from the sphere's centre.
bool writeProbes(const QString& path, const QString& model)
{
    QFile::remove(path);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sampledata"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral(
                "CREATE TABLE Tastatore (IdTastatore INTEGER PRIMARY KEY, Codice INTEGER, Descrizione TEXT, "
                "X REAL, Y REAL, Z REAL, R REAL, XP REAL, YP REAL, ZP REAL, TipoTastatore TEXT)"));
            struct Row {
                int id, code;
                const char* description;
                double x, y, z, r;
                const char* type;
                double pointZ;  // the point tip lies this far beyond the sphere's centre
            };
            const Row rows[] = {
                {1, 1, "Ball 6 mm, 85 mm", 0.012, -0.008, 85.004, 3.0, "T", 12.5},
                {2, 2, "Ball 3 mm, 120 mm", -0.021, 0.015, 120.011, 1.5, "T", 8.0},
                {3, 3, "Ball 20 mm, rigid", 0.0, 0.0, 62.5, 10.0, "R", 0.0},
                {4, 4, "Hard probe 4 mm", 0.003, 0.004, 50.002, 2.0, "H", 0.0},
            };
            const bool pointTips = model == QStringLiteral("Pramo");
            for (const Row& row : rows) {
                const bool pointTip = pointTips && row.pointZ != 0;
                const double xp = pointTip ? 0.25 : 0.0;
                const double zp = pointTip ? row.z + row.pointZ : 0.0;
                q.prepare(QStringLiteral("INSERT INTO Tastatore VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)"));
                for (const QVariant& value :
                     {QVariant(row.id), QVariant(row.code), QVariant(row.description), QVariant(row.x), QVariant(row.y),
                      QVariant(row.z), QVariant(row.r), QVariant(xp), QVariant(zp), QVariant(row.type)})
                    q.addBindValue(value);
                ok = ok && q.exec();
            }
            if (!ok)
                std::fprintf(stderr, "sampledata: %s\n", q.lastError().text().toLocal8Bit().constData());
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sampledata"));
    return ok;
}

// The arm at 20 degrees (as it reports them) touches a reference sphere with a probe of the true
// offsets `probe`: 24 touches on three circles of the sphere's upper half, each with another pose
// of the arm, the ball centres at the sphere's radius plus the ball's from the sphere's centre (or all
// at one point for a cone). From one second on the arm latches one touch every 400 ms, all of them
// over and over, for half an hour; the Tuvik arm's frames carry the touch's counters meanwhile, so stream
// points lie on the sphere too.
bool writeTouches(const QString& model, const QString& folder, double sphere, double ball,
                  const std::array<double, 3>& probe)
{
    orvix::setProgramDirectory(folder.toStdString());
    orvix::CMathModel kinematics;
    kinematics.InitModel(model.toStdString(), 1, 20, 20);
    // What the six-axis drivers hand the model on every poll.
    kinematics.setTempIn(20);
    kinematics.setTempOut(20);
    kinematics.setCoeffDil(0.0000115);
    // Joints 1, 4 and 5 place the ball; 3 and 6 turn the probe, from touch to touch, up to half a
    // turn either way (2 turns about nearly the same axis as 1 here and stays). The probe's
    // offsets across it are found only as well as the poses differ: these poses let the
    // calibration find them within 0.01 from the sample probes' offsets.
    orvix::CalibrationTouches touches(kinematics, probe, BasePulses / 16777.216, 0.02 * BasePulses, {0, 3, 4});
    const orvix::CalibrationTouches::Counts home{
        0.05 * BasePulses, 0.1 * BasePulses, -0.15 * BasePulses, 0.1 * WristPulses, 0, 0};
    const double radius = sphere > 0 ? (sphere + ball) / 2 : 0;
    const auto homeTip = touches.tip(home);
    const orvix::CalibrationTouches::Shell shell{{homeTip[0], homeTip[1], homeTip[2] - radius}, radius, 0.3, 1.3};
    const orvix::CalibrationTouches::Counts spread{0, 0, 0.5 * BasePulses, 0, 0, 0.5 * WristPulses};
    const auto counts =
        touches.shellTouches(home, shell, 3, 8, spread, 7, orvix::CalibrationTouches::Rounding::OnShell);
    orvix::setProgramDirectory("");
    if (counts.size() < 10)
        return false;

    const bool wexor = model == QStringLiteral("Wexor");
    std::cout << "# " << qPrintable(model) << " arm touching " << (sphere > 0 ? "a sphere of diameter " : "a cone")
              << (sphere > 0 ? QString::number(sphere).toStdString() : "") << " with a ball of diameter " << ball
              << " at the true offsets " << probe[0] << " " << probe[1] << " " << probe[2] << "\n"
              << "0 temps 20 20\n0 zero 0x3f\n";
    size_t k = 0;
    for (int t = FirstTouch; t <= 1800 * 1000; t += TouchPeriod, k = (k + 1) % counts.size()) {
        std::string c;
        for (double v : counts[k])
            c += ' ' + std::to_string(static_cast<long long>(v));
        std::cout << t << " counters" << c << "\n" << t << (wexor ? " latch 4" + c : std::string(" latch")) << "\n";
    }
    return bool(std::cout);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: sampledata sounds <folder>\n       sampledata model <model> <folder>\n"
                 "       sampledata touches <model> <folder> <sphere diameter, 0 for a cone> <ball diameter> "
                 "<x> <y> <z>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "sounds") {
        QDir().mkpath(args[2]);
        return writeSounds(args[2]) ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == "model") {
        const QString model = args[2];
        const QString folder = args[3];
        QDir().mkpath(folder);
        const std::string base = (folder + "/" + model).toStdString();
        const bool ok = writeIni(base + ".ini", model) && writePar(base + ".par") &&
                        writeProbes(folder + "/" + model + ".mdb", model);
        if (!ok)
            std::fprintf(stderr, "sampledata: cannot write the files of %s in %s\n", qPrintable(model),
                         qPrintable(folder));
        return ok ? 0 : 1;
    }
    if (args.size() == 9 && args[1] == "touches" && (args[2] == "Wexor" || args[2] == "Tuvik")) {
        bool ok = true;
        std::array<double, 5> numbers{};
        for (size_t i = 0; i < numbers.size(); ++i) {
            bool read = false;
            numbers[i] = args[int(i) + 4].toDouble(&read);
            ok = ok && read;
        }
        if (!ok)
            return usage();
        if (!writeTouches(args[2], args[3], numbers[0], numbers[1], {numbers[2], numbers[3], numbers[4]})) {
            std::fprintf(stderr, "sampledata: the arm reaches too few touches\n");
            return 1;
        }
        return 0;
    }
    return usage();
}
