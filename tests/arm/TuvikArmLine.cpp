/*
 * Serves a simulated Tuvik arm on a pseudo-terminal for the tests. The constructor makes a
 * temporary folder, opens a raw pty, links the slave's name there as com<port>, points
 * ORVIX_DOSDEVICES at the folder and starts a thread on run(). run() polls the master side, cuts
 * the incoming bytes into frames, collapses the DLE pairs, records each request and passes it to
 * the model unless deaf, then writes the frames the model says are due. requests_ and written_ are
 * shared with the test thread under mutex_. The destructor must stop and join the thread before it
 * closes the descriptors that thread uses.
 */
#include "TuvikArmLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include "ArmFixtures.h"
#include "DelimitatoreTrama.h"
#include "TramaDLE.h"

namespace orvix::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts from the six-axis settings and sets the stream latch number to 9, double encoders on and
// encoder configuration 9B, then writes them with a default calibration, both under the name
// "Tuvik".
void writeNineCounterTuvik(const std::string& folder)
{
    Settings settings = sixAxisSettings();
    settings["Numero Latch Flusso"] = "9";
    settings["Doppio Encoder"] = "True";
    settings["Configurazione encoder"] = "9B";
    writeSettings(folder, "Tuvik", settings);
    writeCalibration(folder, "Tuvik", Calibration{});
}

TuvikArmLine::TuvikArmLine(int port, int counters) : arm_(counters)
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the buffer must be writable (hence data())
    // and afterwards holds the created folder's path.
    std::string pattern = (fs::temp_directory_path() / "orvix-tuvik-line-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the device folder");
    folder_ = pattern;
    char name[128];
    // openpty writes the slave device's path into name, which becomes the symlink target below.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Both ends are made raw so that the terminal layer neither echoes, translates nor holds bytes
    // for a line end, and framing control bytes pass unaltered.
    for (int fd : {master_, slave_}) {
        termios raw;
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // For port 3 this makes <folder>/com3 point at the slave device.
    fs::create_symlink(name, fs::path(folder_) / ("com" + std::to_string(port)));
    ::setenv("ORVIX_DOSDEVICES", folder_.c_str(), 1);
    // The thread starts last, once every member it touches is set.
    thread_ = std::thread([this] { run(); });
}

TuvikArmLine::~TuvikArmLine()
{
    // Setting stop_ ends both run's loop and write's retry loop; the join must come before closing
    // master_, which the thread polls, reads and writes.
    stop_ = true;
    thread_.join();
    ::unsetenv("ORVIX_DOSDEVICES");
    ::close(master_);
    ::close(slave_);
    // The error_code overload keeps the destructor from throwing if the folder cannot be removed.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Returns a copy taken under the lock, so the caller can read it while the thread keeps appending.
std::vector<TuvikArmLine::Bytes> TuvikArmLine::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

TuvikArmLine::Bytes TuvikArmLine::written() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

// Writes all of bytes to the master side, resuming after partial writes. Only bytes the write
// accepted are recorded; on stop the rest is abandoned.
void TuvikArmLine::write(const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // An interrupted write retries with the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Nobody reads the line: wait a little for room, noticing the stop.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 5);
            continue;
        }
        // Any other error drops the rest of the bytes, which are then neither written nor
        // recorded.
        if (n < 0)
            return;
        {
            std::lock_guard lock(mutex_);
            // Appends exactly the n bytes accepted: a 10-byte frame written as 6 then 4 is
            // recorded as 6 then 4.
            written_.insert(written_.end(), bytes.begin() + static_cast<long>(done),
                            bytes.begin() + static_cast<long>(done) + n);
        }
        done += static_cast<size_t>(n);
    }
}

void TuvikArmLine::run()
{
    // The delimiter stores each frame's body into this 256-byte buffer, which is overwritten by
    // the next frame.
    uint8_t body[256];
    DelimitatoreTrama delimiter(body, sizeof body);
    while (!stop_) {
        // Wait for a request until the next frame is due (at most 5 ms, to notice the stop).
        auto wait = std::chrono::milliseconds(5);
        // With a due time, the wait is clamped to 0..5 ms: a frame due in 2 ms waits 2 ms, and one
        // already late gives 0, so poll returns at once.
        if (auto next = arm_.nextDue()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
            wait = std::clamp(left, std::chrono::milliseconds(0), wait);
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN)) {
            uint8_t in[256];
            const ssize_t n = ::read(master_, in, sizeof in);  // non-blocking: -1 when empty
            for (ssize_t i = 0; i < n; ++i) {
                // Any result but a completed frame just moves on to the next byte.
                if (delimiter.Aggiungi(in[i]) != DelimitatoreTrama::Esito::Completa)
                    continue;
                Bytes request(body, body + delimiter.Lunghezza());
                // RiduciDLE returns the number of bytes it removed, and the request is shrunk by
                // that number: a 12-byte body with one doubled pair ends as 11 bytes.
                const auto removed = RiduciDLE(request.data(), static_cast<int16_t>(request.size()));
                request.resize(request.size() - static_cast<size_t>(removed));
                {
                    std::lock_guard lock(mutex_);
                    // Requests are recorded even while deaf; only the model's reaction is skipped.
                    requests_.push_back(request);
                }
                if (!deaf_)
                    arm_.onRequest(request, Clock::now());
            }
        }
        // Each piece that is due is written in order, after sleeping its pauseBefore, so the
        // pauses delay this thread's next read as well.
        for (auto& piece : arm_.due(Clock::now())) {
            if (piece.pauseBefore.count() > 0)
                std::this_thread::sleep_for(piece.pauseBefore);
            write(piece.bytes);
        }
    }
}

}  // namespace orvix::test
