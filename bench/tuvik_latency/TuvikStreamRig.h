// The Tuvik arm's stream through the whole program, for the timing programs: the simulated Tuvik
// arm (armsim's model) on a pseudo-terminal linked as a COM port, Orvix of the Tuvik model started
// on a display that has a tray (run them through run.sh), the link opened from the tray menu, a
// TCP client that reads every record, and the stream switched on (command "F": a frame every
// 20 ms).
//
// The simulated arm's clock runs 0.1 % slow against the program's, as a real arm's own clock is never
// exactly the computer's: the moment a frame arrives thus sweeps through the phase of the
// program's 10 ms tick (a full sweep every 10 s) instead of meeting it always at the same point.
//
// Each frame carries its number modulo 8 in the three arm buttons (button 1 and 2 in the buttons
// byte, button 3 in the input word), which the record reports, so a record is matched with the
// last frame of its number written before the record arrived.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvix::bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what);
double ms(Clock::duration d);
// The p-quantile (0 to 1) of `values` (not empty).
double percentile(std::vector<double> values, double p);
// Processor seconds a process has used.
double cpuSeconds(pid_t pid);
// Context switches (voluntary and not) of all the process's threads so far.
int64_t contextSwitches(pid_t pid);

// A point record that the client received.
struct Record {
    Clock::time_point arrived;
    int code;
    int number;  // frame number modulo 8, from the buttons
};

// The frames written in [t0, t1) and the latency of each whose record reached the client.
struct Matched {
    int64_t frames = 0;
    std::vector<double> latenciesMs;
};
Matched matchRecords(const std::vector<Clock::time_point>& writes, const std::vector<Record>& records,
                     Clock::time_point t0, Clock::time_point t1);

class TuvikStreamRig {
public:
    struct Options {
        int comPort = 7;
        int tcpPort = 0;  // 0: the first port of the data server's range 1001 to 1009 that is free
        // Bytes of line noise written before every frame: random, never a DLE unless noiseWithDle
        // (a DLE STX in the noise then swallows the next frame's start, and frames are lost or
        // garbled: their records cannot all be matched).
        int noiseBytes = 0;
        bool noiseWithDle = false;
        // False: the client never reads what Orvix sends it (its receive buffer is small).
        bool clientReads = true;
    };
    // Sets everything up and waits until the stream runs; ends the process with a message when a
    // step fails.
    explicit TuvikStreamRig(const Options& options);
    ~TuvikStreamRig();
    TuvikStreamRig(const TuvikStreamRig&) = delete;
    TuvikStreamRig& operator=(const TuvikStreamRig&) = delete;

    pid_t orvixPid() const;
    bool orvixRunning() const;
    // When the last byte of each frame was written, frame n at [n - 1].
    std::vector<Clock::time_point> frameWrites() const;
    std::vector<Record> records() const;
    // Stops the arm and the client and ends Orvix.
    void stop();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace orvix::bench
