// The simulated Tuvik arm on a pseudo-terminal: its slave side is linked as com<port> in a
// temporary ORVIX_DOSDEVICES folder, so that the wireless link library opens it as that COM port;
// a thread on the master side hands the requests it receives to the arm model and writes the
// frames that the model pushes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TuvikModel.h"

namespace orvix::test {

// The settings and calibration files of a Tuvik arm with double encoders and nine counters, stream
// latch number 9 (code 7), in `folder`.
void writeNineCounterTuvik(const std::string& folder);

class TuvikArmLine {
public:
    using Bytes = std::vector<uint8_t>;

    TuvikArmLine(int port, int counters);
    ~TuvikArmLine();
    TuvikArmLine(const TuvikArmLine&) = delete;
    TuvikArmLine& operator=(const TuvikArmLine&) = delete;

    armsim::TuvikModel& arm() { return arm_; }

    // The request bodies received (collapsed, checksum included), in order.
    std::vector<Bytes> requests() const;
    // Every byte written to the program so far, in order.
    Bytes written() const;
    // While deaf the arm ignores the program's commands (it keeps its period).
    void setDeaf(bool deaf) { deaf_ = deaf; }

private:
    void run();
    void write(const Bytes& bytes);

    armsim::TuvikModel arm_;
    std::string folder_;
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> deaf_{false};
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    Bytes written_;
    std::thread thread_;
};

}  // namespace orvix::test
