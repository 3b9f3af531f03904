/*
 * Loads per-joint angle bands from a binary file of fixed-size records kept beside the program,
 * and tests joint angles against them. Init sizes the row table and the state list. LoadSemafori
 * then reads the whole file through readBandFile and files each record into the row named by its
 * first byte, at most ten records per row. IsOutOfRange walks the rows against the given angles
 * and rewrites every joint state, and OutOfRange reads those states back. Both refuse to work
 * until Init has sized the tables.
 */
#include "kinematics/CSemaforiAssi.h"

#include "common/Conversions.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

#include <bit>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace orvix {
namespace {

constexpr const char* BandFileName = "Semafori.par";
// One record: byte 0 is the row, bytes 1 to 20 the name, byte 21 the kind, bytes 22 to 29 the
// lower limit and bytes 30 to 37 the upper limit, both limits as little-endian doubles.
constexpr size_t RecordSize = 38;
constexpr int BandsPerRow = 10;

double littleEndianDouble(const unsigned char* bytes)
{
    uint64_t bits = 0;
    // The value is built from the last byte down, so bytes[0] ends up least significant whatever
    // the host's byte order: bytes 01 00 00 00 00 00 00 00 give the bit pattern 1.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    return std::bit_cast<double>(bits);
}

// The whole content of the band file. A missing file is created empty (the file is opened for
// record access, which creates it); nothing is ever written to it.
std::string readBandFile()
{
    const std::string path = besideProgram(BandFileName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file is created; any other open failure, such as a permission error, is
        // thrown.
        if (errno != ENOENT)
            throw RunTimeError(err::FileNotFound);
        const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (created < 0)
            throw RunTimeError(err::FileNotFound);
        ::close(created);
        return {};
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw RunTimeError(err::FileNotFound);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace

bool CSemaforiAssi::Init(int16_t numAxis)
{
    try {
        numAxis_ = numAxis;
        sized_ = false;
        rows_.clear();
        outOfRange_.clear();
        if (numAxis < 1)
            throw RunTimeError(err::OutOfRange);  // no joint to hold a state
        // There is one row more than there are joints, so a record may name any row from 0 to
        // numAxis.
        rows_.assign(static_cast<size_t>(numAxis) + 1, Row{});
        outOfRange_.assign(static_cast<size_t>(numAxis), 0);
        sized_ = true;
        LoadSemafori(numAxis);
        return true;
    } catch (const RunTimeError&) {
        return false;
    }
}

void CSemaforiAssi::LoadSemafori(int16_t numAxis)
{
    std::vector<int16_t> counts(static_cast<size_t>(numAxis) + 1, 0);
    const std::string content = readBandFile();
    // The record count must fit 16 bits; a record the file holds only in part is not read.
    (void)toInt16(static_cast<double>(content.size()) / RecordSize);
    // Example: a 100-byte file holds 2 whole records (76 bytes), and its last 24 bytes are
    // ignored.
    const size_t records = content.size() / RecordSize;
    for (size_t r = 0; r < records; ++r) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(content.data()) + r * RecordSize;
        Band band;
        band.axis = bytes[0];
        band.name.assign(reinterpret_cast<const char*>(bytes + 1), 20);
        band.kind = bytes[21];
        band.lower = littleEndianDouble(bytes + 22);
        band.upper = littleEndianDouble(bytes + 30);
        if (band.axis > numAxis)
            throw RunTimeError(err::OutOfRange);
        // Counts are kept apart from rows_ and copied in only after every record has been read, so
        // a throw partway through leaves every row count at 0.
        int16_t& count = counts[band.axis];
        ++count;
        if (count > BandsPerRow)
            throw RunTimeError(err::OutOfRange);
        rows_[band.axis].bands[static_cast<size_t>(count - 1)] = std::move(band);
    }
    for (size_t row = 0; row < rows_.size(); ++row)
        rows_[row].count = static_cast<uint8_t>(counts[row]);
}

int16_t CSemaforiAssi::OutOfRange(int16_t index) const
{
    if (!sized_ || index < 1 || index > numAxis_)
        throw RunTimeError(err::OutOfRange);
    return outOfRange_[static_cast<size_t>(index - 1)];
}

bool CSemaforiAssi::IsOutOfRange(std::span<const double> ang, int16_t& num)
{
    num = 0;
    bool result = false;
    if (!sized_ || ang.size() < static_cast<size_t>(numAxis_))
        throw RunTimeError(err::OutOfRange);
    for (int r = 0; r < numAxis_; ++r) {
        // Row r is the arm's joint r + 1, which is the model's angle numAxis - r.
        double a = ang[static_cast<size_t>(numAxis_ - r - 1)];
        // A negative angle is shifted only once: -30 becomes 330, while -400 stays negative and
        // can fall only in a band below 0.
        if (a < 0)
            a = a + 360;
        int16_t state = 0;
        const Row& row = rows_[static_cast<size_t>(r)];
        for (int slot = 0; slot < row.count; ++slot) {
            const Band& band = row.bands[static_cast<size_t>(slot)];
            // Both limits are excluded, so an angle equal to a limit lies outside that band.
            // Overlapping bands each add to num, and the last matching band decides the state.
            if (band.lower < a && a < band.upper) {
                state = band.kind == 1 ? 1 : 2;
                if (num == std::numeric_limits<int16_t>::max())
                    throw RunTimeError(err::Overflow);
                ++num;
                result = true;
            }
        }
        outOfRange_[static_cast<size_t>(r)] = state;
    }
    return result;
}

}  // namespace orvix
