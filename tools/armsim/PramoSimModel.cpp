/*
 * Answers requests addressed to one of Boards boards, each holding a status byte, a signed 24-bit
 * counter, a latched counter and a mute flag, beside one buttons byte. answer() checks the
 * request's board number, letter and length and replies from that state; only the latched reply
 * changes it, clearing the latch once reported. apply() sets the state from command words and
 * returns false for a command it does not know, leaving it to the caller.
 */
#include "PramoSimModel.h"

#include <stdexcept>

namespace orvix::armsim {

namespace {

constexpr uint8_t LetterAxisStatus = 0x42;  // 'B'
constexpr uint8_t LetterButtons = 0x46;     // 'F'
constexpr uint8_t LetterLatched = 0x44;     // 'D'
constexpr uint8_t BitButton1 = 0x40;
constexpr uint8_t BitZeroed = 0x20;
constexpr uint8_t ButtonsBoard = 1;
// 2^23 = 8388608, so counters run from -8388608 to 8388607.
constexpr long long CounterLimit = 1 << 23;

bool sumIs0xFF(const Bytes& payload)
{
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    // Every byte of a request, the last included, must add up to 0xFF modulo 256: {0x02, 0x42,
    // 0xBB} passes (0x02 + 0x42 + 0xBB = 0xFF) and asks board 2 for its status.
    return sum == 0xFF;
}

Bytes withCounter(uint8_t first, int32_t counter)
{
    Bytes reply{first};
    // The low three bytes of the two's-complement value: -1 gives FF FF FF, 0x123456 gives 56 34
    // 12.
    appendLittleEndian(reply, static_cast<uint32_t>(counter), 3);
    return reply;
}

// A signed 24-bit counter.
int32_t counterValue(const std::string& word)
{
    const long long value = parseInteger(word);
    if (value < -CounterLimit || value >= CounterLimit)
        throw std::invalid_argument("counter out of 24 bits: " + word);
    return static_cast<int32_t>(value);
}

bool onOff(const std::string& command, const std::string& word)
{
    if (word != "on" && word != "off")
        throw std::invalid_argument(command + ": on or off");
    return word == "on";
}

}  // namespace

std::optional<Bytes> PramoSimModel::answer(const Bytes& request)
{
    // A request shorter than three bytes, with a wrong sum, or for a board at or beyond Boards
    // gets no reply.
    if (request.size() < 3 || !sumIs0xFF(request) || request[0] >= Boards)
        return std::nullopt;
    Board& board = boards_[request[0]];
    if (board.muted)
        return std::nullopt;
    switch (request[1]) {
    case LetterAxisStatus:
        if (request.size() != 3)
            return std::nullopt;
        return withCounter(board.status, board.counter);
    case LetterButtons:
        // Only board 1 reports buttons, and only to a four-byte request whose third byte is zero.
        if (request.size() != 4 || request[0] != ButtonsBoard || request[2] != 0)
            return std::nullopt;
        return Bytes{buttons_};
    case LetterLatched: {
        if (request.size() != 3)
            return std::nullopt;
        // A latched counter is reported once: the next 'D' gives 1 and the counter, later ones 0
        // and 0 until another latch.
        Bytes reply = withCounter(board.latched ? 1 : 0, board.latched ? board.latchedCounter : 0);
        board.latched = false;
        return reply;
    }
    default: return std::nullopt;
    }
}

bool PramoSimModel::apply(const std::vector<std::string>& w)
{
    const std::string& command = w.at(0);
    auto argument = [&](size_t i) -> const std::string& {
        if (i >= w.size())
            throw std::invalid_argument(command + ": missing argument");
        return w[i];
    };
    auto boardNumber = [&](size_t i) {
        const long long a = parseInteger(argument(i));
        if (a < 0 || a >= Boards)
            throw std::invalid_argument(command + ": board 0 to 4");
        return static_cast<size_t>(a);
    };
    // Fills the boards in order from the words after the command: "counters 5 -3" gives board 0 5,
    // board 1 -3 and the rest 0; more than Boards values are refused before anything changes.
    auto fiveCounters = [&](auto&& store) {
        if (w.size() > 1 + Boards)
            throw std::invalid_argument(command + ": five counters at most");
        for (size_t a = 0; a < Boards; ++a)
            store(boards_[a], a + 1 < w.size() ? counterValue(w[a + 1]) : 0);
    };
    if (command == "counters") {
        fiveCounters([](Board& b, int32_t c) { b.counter = c; });
    } else if (command == "counter") {
        boards_[boardNumber(1)].counter = counterValue(argument(2));
    } else if (command == "latch") {
        // Every board latches, those given no value latching 0.
        fiveCounters([](Board& b, int32_t c) {
            b.latched = true;
            b.latchedCounter = c;
        });
    } else if (command == "latchboard") {
        Board& b = boards_[boardNumber(1)];
        b.latchedCounter = counterValue(argument(2));
        b.latched = true;
    } else if (command == "status") {
        // The status byte is parsed before the board number, so a bad status is reported first.
        const long long status = parseInteger(argument(2));
        if (status < 0 || status > 0xFF)
            throw std::invalid_argument("status: a byte");
        boards_[boardNumber(1)].status = static_cast<uint8_t>(status);
    } else if (command == "button1") {
        const bool on = onOff(command, argument(1));
        for (Board& b : boards_)
            b.status = static_cast<uint8_t>(on ? (b.status | BitButton1) : (b.status & ~BitButton1));
    } else if (command == "zero") {
        const long long mask = parseInteger(argument(1));
        if (mask < 0 || mask > 0x1F)
            throw std::invalid_argument("zero: bits 0 to 4");
        for (size_t a = 0; a < Boards; ++a) {
            Board& b = boards_[a];
            // Bit a of the mask sets board a's zero-reference bit and clears it otherwise: mask
            // 0x05 marks boards 0 and 2 only.
            const bool found = (mask >> a) & 1;
            b.status = static_cast<uint8_t>(found ? (b.status | BitZeroed) : (b.status & ~BitZeroed));
        }
    } else if (command == "buttons") {
        const long long buttons = parseInteger(argument(1));
        if (buttons < 0 || buttons > 0xFF)
            throw std::invalid_argument("buttons: a byte");
        buttons_ = static_cast<uint8_t>(buttons);
    } else if (command == "mute") {
        boards_[boardNumber(1)].muted = onOff(command, argument(2));
    } else {
        // Nothing has been changed when the command is unknown.
        return false;
    }
    return true;
}

std::string PramoSimModel::commandHelp() const
{
    return "  counters C0 ... C4      counters of boards 0 to 4 (signed 24-bit; missing ones are 0)\n"
           "  counter A C             counter of board A (0-4)\n"
           "  latch C0 ... C4         every board latches a counter (reported once by its 'D' reply)\n"
           "  latchboard A C          board A latches counter C\n"
           "  status A BYTE           status byte of board A (bit 6 button 1, bit 5 zero reference)\n"
           "  button1 on|off          button 1 on every board\n"
           "  zero MASK               zero reference found on board a for bit a (0-4)\n"
           "  buttons BYTE            board 1's buttons (bit 0 button 2, bit 1 button 3)\n"
           "  mute A on|off           board A answers nothing\n";
}

}  // namespace orvix::armsim
