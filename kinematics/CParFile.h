#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvix {

// Reader of a model's two files beside the program: the settings file "<model>.ini" and the
// calibration file "<model>.par". It keeps nothing: every call opens the file, reads what it needs
// and closes it again.
class CParFile {
public:
    // The paths of the model's settings and calibration files.
    static std::string IniPath(const std::string& Name);
    static std::string ParPath(const std::string& Name);

    // The value of the key `info` (its name without the square brackets) in the settings file of
    // the model `Name`, in upper case; empty text when the file has no such key. Keys are matched
    // without regard to case and the first match wins. A missing or unreadable file, or a key that
    // is the file's last item, raises RunTimeError 53; its where-text names the file and what is
    // wrong with it.
    std::string GetIni(const std::string& info, const std::string& Name) const;

    // Values `first` to `last` of the calibration file of the model `Name`: element k of the
    // result holds value first + k (value i is the number in record i + 2, at byte 16 * (i + 1)).
    // `first` greater than `last` raises 9 before the file is touched; a missing or unreadable
    // file, a record that is not there in full or a number beyond the range of a double raises 53,
    // naming the file and what is wrong (for a short file: how many records it holds).
    std::vector<double> LoadParamets(const std::string& Name, int16_t first, int16_t last) const;
};

}  // namespace orvix
