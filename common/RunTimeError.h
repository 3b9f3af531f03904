#pragma once

#include <stdexcept>
#include <string>

namespace orvix {

// The system's numbered run-time errors: one exception type carrying the number and its text.
class RunTimeError : public std::runtime_error {
public:
    // Raises `number` with its standard description.
    explicit RunTimeError(int number);
    // Raises `number` with a text of its own (1001 and the like).
    RunTimeError(int number, const std::string& description);

    int number() const noexcept { return number_; }
    std::string description() const { return what(); }

    // The standard description of a number; empty for numbers without one.
    static std::string standardDescription(int number);

private:
    int number_;
};

namespace err {
constexpr int InvalidCall = 5;      // Invalid procedure call or argument
constexpr int Overflow = 6;         // Overflow
constexpr int OutOfRange = 9;       // Subscript out of range
constexpr int DivisionByZero = 11;  // Division by zero
constexpr int TypeMismatch = 13;    // Type mismatch
constexpr int FileNotFound = 53;    // File not found
constexpr int ObjectNotSet = 91;    // Object variable or With block variable not set
constexpr int NotSupported = 438;   // Object doesn't support this property or method
constexpr int NoEntryPoint = 453;   // Can't find DLL entry point
constexpr int Registry = 1001;      // with its own text
}  // namespace err

}  // namespace orvix
