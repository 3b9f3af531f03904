/*
 * DeviceFolder owns a unique temporary folder that it publishes through ORVIX_DOSDEVICES and
 * removes with its contents on destruction. Each PseudoTerminal opens a raw pty pair and links its
 * slave into that folder as com<port>.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace orvix::test {

DeviceFolder::DeviceFolder()
{
    // mkdtemp replaces the X's in place, giving each test its own folder.
    char pattern[] = "/tmp/orvix-dosdevices-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    setenv("ORVIX_DOSDEVICES", path_.c_str(), 1);
}

DeviceFolder::~DeviceFolder()
{
    unsetenv("ORVIX_DOSDEVICES");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void DeviceFolder::link(int port, const std::string& target) const
{
    const std::filesystem::path name = std::filesystem::path(path_) / ("com" + std::to_string(port));
    std::error_code ignored;
    // Any existing link of that name is removed first, so linking a port again retargets it.
    std::filesystem::remove(name, ignored);
    std::filesystem::create_symlink(target, name);
}

PseudoTerminal::PseudoTerminal(const DeviceFolder& folder, int port)
{
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    slaveName_ = name;
    // Both ends are made raw so bytes pass unechoed and untranslated.
    for (int fd : {master_, slave_}) {
        termios raw;
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    folder.link(port, slaveName_);
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
    close(slave_);
}

void PseudoTerminal::closeMaster()
{
    if (master_ >= 0)
        close(master_);
    // Reset to -1 so the destructor's call does not close the descriptor a second time.
    master_ = -1;
}

void PseudoTerminal::write(const Bytes& bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // Interrupted writes are retried, and short writes continue from where they stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("write on the pseudo-terminal failed");
        done += static_cast<size_t>(n);
    }
}

int PseudoTerminal::queuedAtSlave() const
{
    int n = 0;
    // A failing ioctl leaves n at 0.
    ioctl(slave_, FIONREAD, &n);
    return n;
}

bool PseudoTerminal::waitQueuedAtSlave(int n) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (queuedAtSlave() < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace orvix::test
