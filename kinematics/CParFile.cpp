#include "kinematics/CParFile.h"

#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace orvix {
namespace {

constexpr long RecordLength = 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Error 53 naming the file and what is wrong with it.
[[noreturn]] void raiseFileError(const std::string& path, const std::string& problem)
{
    throw RunTimeError(err::FileNotFound).addWhere("File: " + path + " (" + problem + ")");
}

File openRegularFile(const std::string& path)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        raiseFileError(path, errno == ENOENT ? "missing" : "cannot be opened: " + std::string(std::strerror(errno)));
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0)
        raiseFileError(path, "cannot be read");
    if (S_ISDIR(info.st_mode))
        raiseFileError(path, "a folder, not a file");
    return file;
}

// Upper case in the 8-bit Western code page the settings files are written in.
char upper8(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 0x20);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return static_cast<char>(b - 0x20);
    switch (b) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return c;
    }
}

std::string toUpper8(std::string text)
{
    for (char& c : text)
        c = upper8(c);
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Splits a settings file into its items. Items are separated by commas and line ends; a quoted
// item runs to the next double quote, commas and line ends included; blanks around an item are not
// part of it. A line that holds nothing but blanks is no item, and neither is the nothing after a
// comma that ends its line; two commas in a row enclose an empty item.
class ItemReader {
public:
    explicit ItemReader(std::string_view text) : text_(text) {}

    bool next(std::string& item)
    {
        // Skip line ends and blank lines.
        for (;;) {
            skipBlanks();
            if (pos_ >= text_.size())
                return false;
            if (isLineEnd(text_[pos_])) {
                ++pos_;
                continue;
            }
            break;
        }
        item.clear();
        if (text_[pos_] == '"') {
            const size_t close = text_.find('"', pos_ + 1);
            const size_t end = close == std::string_view::npos ? text_.size() : close;
            item.assign(text_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = close == std::string_view::npos ? text_.size() : close + 1;
            // Whatever stands between the closing quote and the separator is dropped.
            while (pos_ < text_.size() && text_[pos_] != ',' && !isLineEnd(text_[pos_]))
                ++pos_;
        } else {
            const size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != ',' && !isLineEnd(text_[pos_]))
                ++pos_;
            std::string_view raw = text_.substr(start, pos_ - start);
            while (!raw.empty() && isBlank(raw.back()))
                raw.remove_suffix(1);
            item.assign(raw);
        }
        if (pos_ < text_.size() && text_[pos_] == ',')
            ++pos_;  // a line end is left for the next call, which skips it
        return true;
    }

private:
    void skipBlanks()
    {
        while (pos_ < text_.size() && isBlank(text_[pos_]))
            ++pos_;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

std::string readWholeFile(const std::string& path)
{
    File file = openRegularFile(path);
    std::string text;
    char buffer[4096];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        raiseFileError(path, "cannot be read");
    return text;
}

// The number at the start of a calibration record: optional sign, digits, optional fraction after
// a period, optional exponent after E or D (either case) with its own sign. Blanks, tabs and line
// feeds inside are ignored; reading stops at the first character that cannot continue the number.
// A record that begins with no number is 0. Returns false for a number beyond the range of a
// double.
bool readRecordNumber(std::string_view record, double& value)
{
    std::string clean;
    bool negative = false;
    bool exponentNegative = false;
    enum class State { Sign, Integer, Fraction, ExponentSign, Exponent } state = State::Sign;
    bool anyDigit = false;
    bool anyExponentDigit = false;
    for (char c : record) {
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        const bool digit = c >= '0' && c <= '9';
        if (state == State::Sign) {
            state = State::Integer;
            if (c == '-' || c == '+') {
                negative = c == '-';
                continue;
            }
        }
        if (state == State::Integer) {
            if (digit) {
                clean += c;
                anyDigit = true;
                continue;
            }
            if (c == '.') {
                clean += c;
                state = State::Fraction;
                continue;
            }
        } else if (state == State::Fraction) {
            if (digit) {
                clean += c;
                anyDigit = true;
                continue;
            }
        } else if (state == State::ExponentSign) {
            state = State::Exponent;
            if (c == '-' || c == '+') {
                exponentNegative = c == '-';
                continue;
            }
        }
        if (state == State::Exponent) {
            if (digit) {
                if (!anyExponentDigit)
                    clean += exponentNegative ? "e-" : "e";
                clean += c;
                anyExponentDigit = true;
                continue;
            }
            break;
        }
        if ((state == State::Integer || state == State::Fraction) && anyDigit &&
            (c == 'e' || c == 'E' || c == 'd' || c == 'D')) {
            state = State::ExponentSign;
            continue;
        }
        break;
    }
    value = 0;
    if (!anyDigit)
        return true;
    if (clean.front() == '.')
        clean.insert(clean.begin(), '0');
    double magnitude = 0;
    const auto result =
        std::from_chars(clean.data(), clean.data() + clean.size(), magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (!exponentNegative)
            return false;  // too large for a double
        magnitude = 0;     // too small: it reads as 0
    } else if (result.ec != std::errc()) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// The number of whole 16-byte records of an open calibration file.
long wholeRecords(std::FILE* file)
{
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 ? static_cast<long>(info.st_size / RecordLength) : 0;
}

}  // namespace

std::string CParFile::IniPath(const std::string& Name) { return besideProgram(Name + ".ini"); }

std::string CParFile::ParPath(const std::string& Name) { return besideProgram(Name + ".par"); }

std::string CParFile::GetIni(const std::string& info, const std::string& Name) const
{
    const std::string key = toUpper8("[" + info + "]");
    const std::string path = IniPath(Name);
    const std::string text = readWholeFile(path);
    ItemReader reader(text);
    std::string item;
    std::string value;
    while (reader.next(item)) {
        if (toUpper8(item) == key) {
            if (!reader.next(value))
                raiseFileError(path, "the key [" + info + "] is its last item: no value follows");
            break;
        }
    }
    return toUpper8(value);
}

std::vector<double> CParFile::LoadParamets(const std::string& Name, int16_t first, int16_t last) const
{
    if (first > last)
        throw RunTimeError(err::OutOfRange);
    std::vector<double> values(static_cast<size_t>(last - first) + 1, 0.0);
    const std::string path = ParPath(Name);
    File file = openRegularFile(path);
    char record[RecordLength];
    for (int i = first; i <= last; ++i) {
        const long offset = RecordLength * (i + 1);  // record i + 2, records numbered from 1
        if (offset < 0 || std::fseek(file.get(), offset, SEEK_SET) != 0)
            raiseFileError(path, "record " + std::to_string(i + 2) + " cannot be read");
        if (std::fread(record, 1, RecordLength, file.get()) != static_cast<size_t>(RecordLength)) {
            if (std::ferror(file.get()))
                raiseFileError(path, "record " + std::to_string(i + 2) + " cannot be read");
            raiseFileError(path, "truncated: " + std::to_string(wholeRecords(file.get())) + " of " +
                                     std::to_string(last + 2) + " records");
        }
        double value = 0;
        if (!readRecordNumber(std::string_view(record, RecordLength), value))
            raiseFileError(path, "record " + std::to_string(i + 2) + " holds a number beyond the range of a double");
        values[static_cast<size_t>(i - first)] = value;
    }
    return values;
}

}  // namespace orvix
