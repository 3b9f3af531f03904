#pragma once

// Shared pieces of the Pramo driver tests: the model's two files in a temporary program
// directory, a fake set of five axis boards behind the wired-link interface, and a driver that
// opens its private operations to the tests.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArmFixtures.h"
#include "arm/CPramo.h"
#include "arm/WiredLink.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

namespace pramotest {

using orvix::test::Calibration;

// A program directory of its own holding Pramo.ini (4096 pulses per turn on every axis and, when
// given, the scale coefficient) and Pramo.par; the program directory is restored when it goes.
class PramoFiles {
public:
    explicit PramoFiles(const Calibration& calibration = {}, const std::optional<std::string>& coeffXYZ = {})
    {
        orvix::test::Settings settings;
        for (int axis = 1; axis <= 6; ++axis)
            settings["Impulsi Asse " + std::to_string(axis)] = "4096";
        if (coeffXYZ)
            settings["Coefficiente XYZ"] = *coeffXYZ;
        orvix::test::writeSettings(dir_.path(), "Pramo", settings);
        orvix::test::writeCalibration(dir_.path(), "Pramo", calibration);
    }

    const std::string& dir() const { return dir_.path(); }
    // Puts the real link library beside the program.
    void linkLibrary() const { dir_.linkFromBuild("VantuComm.so"); }

private:
    orvix::test::TempProgramDirectory dir_;
};

// Five axis boards answering the Pramo requests: status and counter, the extra buttons of board 1,
// and a latched counter. A silent board gives no reply (code 2). Every request is recorded.
class FakeBoards : public orvix::WiredLink {
public:
    struct Board {
        uint8_t status = 0;    // bit 6 button 1, bit 5 zero reference found
        int32_t counter = 0;   // 24-bit
        bool latched = false;  // a latched counter is present
        int32_t latchedCounter = 0;
        bool silent = false;       // answers nothing
        bool silentLatch = false;  // answers nothing to the latched-counter request
    };

    std::array<Board, 5> boards{};
    uint8_t buttons = 0;  // board 1's reply to the buttons request
    bool silentButtons = false;
    bool badChecksumLatch4 = false;  // board 4's latched-counter request gives code 1
    std::vector<std::vector<uint8_t>> requests;
    int opens = 0, closes = 0;
    int16_t openedPort = 0;
    int32_t openedBaud = 0;

    int32_t ApriSeriale(CommWindow*, int16_t port, int32_t baud) override
    {
        ++opens;
        openedPort = port;
        openedBaud = baud;
        return 1;
    }
    int32_t ChiudiSeriale(CommWindow*) override
    {
        ++closes;
        return 1;
    }
    int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) override
    {
        std::vector<uint8_t> request(buffer, buffer + *length);
        requests.push_back(request);
        if (request.size() < 3)
            return 2;
        const uint8_t board = request[0];
        if (board > 4)
            return 2;
        const Board& b = boards[board];
        std::vector<uint8_t> reply;
        switch (request[1]) {
        case 0x42:
            if (b.silent)
                return 2;
            reply = {b.status, byte(b.counter, 0), byte(b.counter, 1), byte(b.counter, 2)};
            break;
        case 0x46:
            if (board != 1 || silentButtons)
                return 2;
            reply = {buttons};
            break;
        case 0x44:
            if (b.silentLatch)
                return 2;
            if (board == 4 && badChecksumLatch4)
                return 1;
            reply = {static_cast<uint8_t>(b.latched ? 1 : 0), byte(b.latchedCounter, 0), byte(b.latchedCounter, 1),
                     byte(b.latchedCounter, 2)};
            break;
        default: return 2;
        }
        uint8_t sum = 0;
        for (size_t i = 0; i < reply.size(); ++i) {
            buffer[i] = reply[i];
            sum = static_cast<uint8_t>(sum + reply[i]);
        }
        buffer[reply.size()] = static_cast<uint8_t>(0xFF - sum);
        *length = static_cast<int16_t>(reply.size());
        return 0;
    }

    static uint8_t byte(int32_t value, int which)
    {
        return static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * which));
    }
};

// The driver with its private operations opened to the tests.
class TestablePramo : public orvix::CPramo {
public:
    using CPramo::CalcCalibPoints;
    using CPramo::CalibMaxDeviation;
    using CPramo::CalibPoint;
    using CPramo::calibPoints;
    using CPramo::coeffXYZ;
    using CPramo::holdOff;
    using CPramo::NextCalibTrial;
    using CPramo::PulseTable;
};

// A Pramo driver on model files of its own, set up as the facade does it: the driver's Init, then
// the model's. `link` null: the real VantuComm.so.
struct PramoRig {
    std::unique_ptr<PramoFiles> files;
    std::shared_ptr<orvix::CMath> math;
    std::shared_ptr<orvix::CMathModel> model;
    std::shared_ptr<TestablePramo> pramo;

    void start(const Calibration& calibration, std::shared_ptr<orvix::WiredLink> link,
               const std::optional<std::string>& coeffXYZ = {}, int16_t port = 3)
    {
        files.reset();  // the old directory goes first: it resets the program directory
        files = std::make_unique<PramoFiles>(calibration, coeffXYZ);
        math = std::make_shared<orvix::CMath>();
        model = std::make_shared<orvix::CMathModel>();
        pramo = std::make_shared<TestablePramo>();
        if (link)
            pramo->setLink(std::move(link));
        else
            files->linkLibrary();
        pramo->Init(port, math, model);
        model->InitModel("Pramo", 1, 20, 20);
    }
};

using orvix::test::raisedError;

}  // namespace pramotest
