// The simulated arm: an arm model answering on the master side of a pseudo-terminal. The program
// opens the slave side (linked as com<n> in an ORVIX_DOSDEVICES folder) as its COM port. Requests
// are TramaDLE frames; a request with a wrong checksum gets no reply. Faults of the line can be
// injected: dropped replies, wrong checksums, noise before a reply, silence. A model that sends on
// its own (the Tuvik arm's frames) has its output written when it is due; silence holds it back.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ArmSimModel.h"
#include "DelimitatoreTrama.h"
#include "SimScript.h"
#include "TramaDLE.h"

namespace orvix::armsim {

class ArmSimulator {
public:
    // Opens the pseudo-terminal (raw 8N1) for `model`.
    explicit ArmSimulator(std::unique_ptr<ArmSimModel> model);
    ~ArmSimulator();
    ArmSimulator(const ArmSimulator&) = delete;
    ArmSimulator& operator=(const ArmSimulator&) = delete;

    // The device the program opens.
    const std::string& devicePath() const { return slavePath_; }
    // Places the device as the link `folder`/com<port> (replacing one there); returns the link.
    std::string linkAs(const std::string& folder, int port) const;

    // Applies one command: the model's own, or a fault of the line. std::invalid_argument for an
    // unknown command or bad arguments.
    void apply(const std::string& command);
    // Commands to apply at their times, counted from run() or start().
    void schedule(std::vector<TimedCommand> commands);

    // Answers requests on the caller's thread until stop() or the command "quit".
    void run();
    // Answers requests on a thread of its own.
    void start();
    // Ends run() or the thread; waits for the thread.
    void stop();
    // Ends run() as the command "quit" does; safe to call from a signal handler.
    void requestStop() noexcept;

    // Where the simulation writes its log, one line at a time: each line starts with "@" and the
    // time on the machine's steady clock in milliseconds, then what the model says of a request
    // (see ArmSimModel::logRequest) or "applied" and a command applied when signalled.
    void setLog(std::function<void(const std::string&)> log);
    // Commands applied, in order, each time signalled() is called.
    void setSignalCommands(std::vector<std::string> commands);
    // Has run() apply the signal commands; safe to call from a signal handler.
    void signalled() noexcept;

    // Request frames received with a valid checksum so far.
    size_t requests() const { return requests_.load(); }

    static std::string faultHelp();

private:
    void serve(const uint8_t* bytes, size_t count);
    void answer(const Bytes& request);
    // Writes the output that the model sends on its own and that is due now.
    void pushDue();
    void writeAll(const Bytes& bytes);
    void wake();
    void writeLog(const std::string& line) const;

    std::unique_ptr<ArmSimModel> model_;
    int master_ = -1;
    int slave_ = -1;
    int wakeup_ = -1;
    std::string slavePath_;

    mutable std::mutex mutex_;
    std::vector<TimedCommand> pending_;
    int dropReplies_ = 0;
    int badChecksums_ = 0;
    int noiseBytes_ = 0;
    int garbageBytes_ = 0;
    bool silent_ = false;
    uint32_t noiseSeed_ = 12345;

    // Request being received (its body, still stuffed).
    RicevitoreTrame receiver_{LunghezzaMassimaCorpo};
    std::atomic<bool> stop_{false};
    std::atomic<bool> signalled_{false};
    std::vector<std::string> signalCommands_;
    std::function<void(const std::string&)> log_;
    std::atomic<size_t> requests_{0};
    std::thread thread_;
};

}  // namespace orvix::armsim
