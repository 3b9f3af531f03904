// The Wexor and Pramo drivers on any replies of their arm: every exchange of the wired link gives
// the next reply of the input (a result code and, on success, a payload of up to the 99 bytes a
// frame brings into the caller's 100-byte buffer, with its checksum byte behind it) while the
// driver opens, polls as the main window does with each kind of probe, reads its zero flags and
// closes. A reply is taken or ends the operation with a numbered run-time error; nothing is read
// or written outside the buffers.
#include "ArmFixtures.h"
#include "arm/CPramo.h"
#include "arm/CWexor.h"
#include "arm/WiredLink.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using namespace orvix;

namespace {

// Input after the first byte: replies, each a code byte (0 reply, 1 bad checksum, 2 none) and, for
// code 0, a length byte and the payload. Once the input is used up the arm is silent.
class ScriptedLink : public WiredLink {
public:
    ScriptedLink(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t ApriSeriale(CommWindow*, int16_t, int32_t) override { return 1; }
    int32_t ChiudiSeriale(CommWindow*) override { return 1; }
    int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) override
    {
        if (*length < 0 || *length > 99)
            std::abort();  // no driver sends a request that no frame could carry
        if (at_ >= size_)
            return 2;
        const int16_t code = data_[at_++] % 3;
        if (code != 0)
            return code;
        const size_t wanted = at_ < size_ ? data_[at_++] % 100 : 0;
        const size_t n = std::min(wanted, size_ - at_);
        std::memcpy(buffer, data_ + at_, n);
        uint8_t sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum = static_cast<uint8_t>(sum + buffer[i]);
        buffer[n] = static_cast<uint8_t>(0xFF - sum);
        at_ += n;
        *length = static_cast<int16_t>(n);
        return 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

template <typename Call>
void tolerated(Call&& call)
{
    try {
        call();
    } catch (const RunTimeError&) {
    }
}

}  // namespace

// Input: the first byte chooses the Wexor (even) or the Pramo (odd) driver; then the replies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const test::ScratchProgramFolder folder("orvix-fuzz-replies");
    static const bool written = [] {
        test::writeSettings(folder.path(), "Wexor", test::sixAxisSettings());
        test::Settings pramo;
        for (int axis = 1; axis <= 6; ++axis)
            pramo["Impulsi Asse " + std::to_string(axis)] = "4096";
        test::writeSettings(folder.path(), "Pramo", pramo);
        test::writeCalibration(folder.path(), "Wexor", test::Calibration{});
        test::writeCalibration(folder.path(), "Pramo", test::Calibration{});
        return true;
    }();
    (void)written;
    if (size == 0)
        return 0;
    const bool pramo = (data[0] & 1) != 0;
    auto link = std::make_shared<ScriptedLink>(data + 1, size - 1);
    std::shared_ptr<CArm> driver;
    if (pramo) {
        auto p = std::make_shared<CPramo>();
        p->setLink(link);
        driver = p;
    } else {
        driver = std::make_shared<CWexor>(link);
    }
    // As the facade sets a driver up: the driver's Init, then the kinematic model's.
    auto model = std::make_shared<CMathModel>();
    tolerated([&] {
        driver->Init(1, std::make_shared<CMath>(), model);
        model->InitModel(driver->Name(), 1, 20, 20);
    });
    tolerated([&] { driver->OpenConnection(nullptr); });
    static const char* const epsilons[] = {"T", "R", "H", "A", "E"};
    for (int poll = 0; poll < 6; ++poll) {
        tolerated([&] {
            int16_t codPoint = 0;
            driver->UpdateProperties(codPoint, 1, 2, 3, 1.5, epsilons[poll % 5], 0.5, 0.5, 90.0);
        });
        for (int16_t joint = 1; joint <= 6; ++joint)
            tolerated([&] {
                bool state = false;
                driver->IsZeroedAxis(joint, state);
            });
    }
    tolerated([&] { driver->CloseConnection(nullptr); });
    return 0;
}
