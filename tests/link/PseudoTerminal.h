// A pseudo-terminal pair made raw, whose slave is linked as com<n> in a temporary device folder
// named by ORVIX_DOSDEVICES, so that the link libraries open it as COM port n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvix::test {

using Bytes = std::vector<uint8_t>;

// A temporary ORVIX_DOSDEVICES folder for the lifetime of the object.
class DeviceFolder {
public:
    DeviceFolder();
    ~DeviceFolder();
    // Links com<port> to `target`.
    void link(int port, const std::string& target) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class PseudoTerminal {
public:
    // Opens the pair and links its slave as com<port> in `folder`.
    PseudoTerminal(const DeviceFolder& folder, int port);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slaveName() const { return slaveName_; }
    // Writes all bytes on the arm's side.
    void write(const Bytes& bytes) const;
    // Bytes waiting to be read on the program's side.
    int queuedAtSlave() const;
    // Waits (up to a second) until at least n bytes wait on the program's side.
    bool waitQueuedAtSlave(int n) const;
    // Closes the arm's side (the line drops).
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

}  // namespace orvix::test
