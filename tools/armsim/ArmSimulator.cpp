/*
 * Runs an arm model behind the master side of a pseudo-terminal. Bytes read from the master go one
 * at a time into a frame receiver; each complete frame with a good checksum goes to the model, and
 * its reply is framed and written back. The same poll loop in run() applies scripted commands as
 * they fall due, applies the signal commands, and writes the output the model pushes on its own.
 * The fault counters, silence, the schedule and the model sit behind mutex_, while stop and signal
 * requests reach the loop through atomics and an eventfd that makes poll() return.
 */
#include "ArmSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "TramaDLE.h"

namespace orvix::armsim {

namespace {
// Bodies, checksum byte included, are kept within the receiver's limit.
constexpr size_t MaximumBody = LunghezzaMassimaCorpo;
}

ArmSimulator::ArmSimulator(std::unique_ptr<ArmSimModel> model) : model_(std::move(model))
{
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    slavePath_ = name;
    // Both sides raw; the slave stays open here so that the line does not drop while the program
    // has it closed.
    for (int fd : {master_, slave_}) {
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    // Writes never block: bytes that nobody reads are lost after a short wait, as on a serial line.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Non-blocking, so the drain in run() never stalls; any write to it makes poll() return.
    wakeup_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup_ < 0)
        throw std::runtime_error("cannot create an event");
}

ArmSimulator::~ArmSimulator()
{
    // The loop thread must end before the descriptors it polls and writes are closed.
    stop();
    ::close(wakeup_);
    ::close(slave_);
    ::close(master_);
}

std::string ArmSimulator::linkAs(const std::string& folder, int port) const
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path link = fs::path(folder) / ("com" + std::to_string(port));
    std::error_code ignored;
    // An old link of that name is removed first so that create_symlink does not fail on it;
    // create_symlink still throws std::filesystem::filesystem_error when it cannot make the link.
    fs::remove(link, ignored);
    fs::create_symlink(slavePath_, link);
    return link.string();
}

std::string ArmSimulator::faultHelp()
{
    return "  drop N                  the next N requests get no reply\n"
           "  badsum N                the next N replies carry a wrong checksum\n"
           "  noise N                 N bytes of noise before the next reply\n"
           "  garbage N               N random bytes, DLE included, before everything the arm pushes\n"
           "                          on its own (0: off)\n"
           "  silent on|off           answer nothing while on\n"
           "  quit                    end the simulation\n";
}

void ArmSimulator::apply(const std::string& command)
{
    const std::vector<std::string> words = splitWords(command);
    if (words.empty())
        return;
    // The model's own commands also run under the lock, so no command changes the model in the
    // middle of answer() or pushDue().
    std::lock_guard lock(mutex_);
    const std::string& verb = words[0];
    // Used by the four fault counters: exactly one argument, decimal or hexadecimal, from 0 to
    // 1000000; "drop 3" leaves the next three requests unanswered.
    auto count = [&]() {
        if (words.size() != 2)
            throw std::invalid_argument(verb + ": expected one number");
        const long long n = parseInteger(words[1]);
        if (n < 0 || n > 1000000)
            throw std::invalid_argument(verb + ": out of range");
        return static_cast<int>(n);
    };
    if (verb == "drop") {
        dropReplies_ = count();
    } else if (verb == "badsum") {
        badChecksums_ = count();
    } else if (verb == "noise") {
        noiseBytes_ = count();
    } else if (verb == "garbage") {
        garbageBytes_ = count();
    } else if (verb == "silent") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            throw std::invalid_argument("silent: on or off");
        silent_ = words[1] == "on";
    } else if (verb == "quit") {
        stop_ = true;
        // wake() makes a poll() that waits without limit return, so the loop sees the flag.
        wake();
    } else if (!model_->apply(words)) {
        throw std::invalid_argument("unknown command: " + verb);
    }
}

void ArmSimulator::schedule(std::vector<TimedCommand> commands)
{
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), commands.begin(), commands.end());
    // stable_sort keeps commands with equal times in the order given; times count from the start
    // of run(), even for commands scheduled later.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const TimedCommand& a, const TimedCommand& b) { return a.at < b.at; });
}

void ArmSimulator::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeup_, &one, sizeof one);
}

void ArmSimulator::start()
{
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void ArmSimulator::stop()
{
    stop_ = true;
    wake();
    // Joining from the loop's own thread would fail, so there only the flag is set.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void ArmSimulator::requestStop() noexcept
{
    // Only an atomic store and write(2), both usable inside a signal handler.
    stop_ = true;
    wake();
}

void ArmSimulator::setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void ArmSimulator::setSignalCommands(std::vector<std::string> commands) { signalCommands_ = std::move(commands); }

void ArmSimulator::signalled() noexcept
{
    // Several signals before the loop's next pass merge into one application, because run() clears
    // the flag with exchange.
    signalled_ = true;
    wake();
}

void ArmSimulator::writeLog(const std::string& line) const
{
    if (!log_ || line.empty())
        return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    log_("@" + std::to_string(now.count()) + " " + line);
}

void ArmSimulator::run()
{
    const auto begin = std::chrono::steady_clock::now();
    while (!stop_) {
        // Scripted commands that are due, and the wait for the next one.
        int timeout = -1;
        for (;;) {
            TimedCommand next;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty())
                    break;
                const auto due = begin + pending_.front().at;
                const auto now = std::chrono::steady_clock::now();
                if (due > now) {
                    // Rounded up so that the loop never wakes just before the command is due:
                    // 299.6 ms left gives a 300 ms timeout.
                    timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
                    break;
                }
                next = pending_.front();
                pending_.erase(pending_.begin());
            }
            // Applied after the lock is released, because apply() locks mutex_ itself and
            // std::mutex is not recursive.
            apply(next.command);
        }
        if (signalled_.exchange(false)) {
            for (const std::string& command : signalCommands_) {
                apply(command);
                writeLog("applied " + command);
            }
        }
        if (stop_)
            break;
        // A model that sends on its own wakes the loop when its next output is due.
        std::optional<std::chrono::steady_clock::time_point> push;
        {
            std::lock_guard lock(mutex_);
            push = model_->nextPush();
        }
        if (push) {
            const auto now = std::chrono::steady_clock::now();
            const int untilPush =
                *push <= now ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*push - now).count());
            timeout = timeout < 0 ? untilPush : std::min(timeout, untilPush);
        }

        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            // An interrupted poll() restarts the pass, which recomputes the timeout; other poll
            // errors leave run() as std::runtime_error.
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        }
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            // Draining the counter lets the next poll() block again.
            [[maybe_unused]] const ssize_t n = ::read(wakeup_, &value, sizeof value);
        }
        if (fds[0].revents & POLLIN) {
            uint8_t bytes[512];
            const ssize_t n = ::read(master_, bytes, sizeof bytes);
            // A frame longer than one read is assembled across passes, since the receiver keeps
            // its state between calls.
            if (n > 0)
                serve(bytes, static_cast<size_t>(n));
        }
        pushDue();
    }
}

void ArmSimulator::pushDue()
{
    std::vector<ArmSimModel::Piece> pieces;
    {
        std::lock_guard lock(mutex_);
        // push() is still called while silent, so held-back output is thrown away, not sent later.
        pieces = model_->push(std::chrono::steady_clock::now());
        if (silent_)
            pieces.clear();
        for (ArmSimModel::Piece& piece : pieces) {
            // Each piece gets its own garbageBytes_ bytes in front, and unlike reply noise these
            // may contain DLE.
            Bytes garbage(static_cast<size_t>(garbageBytes_));
            for (uint8_t& b : garbage) {
                // A linear congruential step from a fixed seed, so noise and garbage repeat
                // identically on every run.
                noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
                b = static_cast<uint8_t>(noiseSeed_ >> 16);
            }
            piece.bytes.insert(piece.bytes.begin(), garbage.begin(), garbage.end());
        }
    }
    // Pauses and writes happen after the lock is released, so they do not hold up commands from
    // other threads.
    for (const ArmSimModel::Piece& piece : pieces) {
        if (piece.pauseBefore.count() > 0)
            std::this_thread::sleep_for(piece.pauseBefore);
        writeAll(piece.bytes);
    }
}

void ArmSimulator::serve(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!receiver_.Aggiungi(bytes[i]))
            continue;
        const int16_t length = receiver_.Lunghezza();
        // The body's last byte is its checksum and only the bytes before it reach the model; a
        // frame failing the check gets no reply and is not counted as a request.
        if (VerificaChecksum(receiver_.Corpo(), length))
            answer(Bytes(receiver_.Corpo(), receiver_.Corpo() + (length - 1)));
    }
}

void ArmSimulator::answer(const Bytes& request)
{
    // Counted before the fault checks, so silenced and dropped requests still count.
    ++requests_;
    Bytes frame;
    {
        std::lock_guard lock(mutex_);
        if (silent_)
            return;
        if (dropReplies_ > 0) {
            --dropReplies_;
            // A dropped request never reaches the model, so state such as a latched counter is not
            // consumed.
            return;
        }
        const std::optional<Bytes> reply = model_->answer(request);
        // The model's log line is written even when it gives no reply.
        writeLog(model_->logRequest(request));
        if (!reply)
            return;
        for (; noiseBytes_ > 0; --noiseBytes_) {
            noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
            uint8_t noise = static_cast<uint8_t>(noiseSeed_ >> 16);
            // DLE is replaced so that the noise cannot pass for frame control bytes; all pending
            // noise goes before this one reply.
            if (noise == DLE)
                noise = 0x55;
            frame.push_back(noise);
        }
        // Payload, checksum (spoilt when asked), every 0x10 doubled, between DLE STX and DLE ETX.
        Bytes body(reply->begin(), reply->begin() + static_cast<long>(std::min(reply->size(), MaximumBody - 1)));
        body.push_back(0);
        AggiungiChecksum(body.data(), static_cast<int16_t>(body.size() - 1));
        if (badChecksums_ > 0) {
            --badChecksums_;
            // XOR with 0x5A always changes the byte, so the checksum is surely wrong.
            body.back() = static_cast<uint8_t>(body.back() ^ 0x5A);
        }
        const Bytes framed = TramaDelCorpo(body);
        frame.insert(frame.end(), framed.begin(), framed.end());
    }
    writeAll(frame);
}

void ArmSimulator::writeAll(const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // The program does not read: wait a little for room, then give the rest up.
                pollfd room{master_, POLLOUT, 0};
                // Waits up to 100 ms for room each time the line is full; without room, or on any
                // other write error, the rest of the bytes is silently lost.
                if (::poll(&room, 1, 100) > 0)
                    continue;
            }
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace orvix::armsim
