#pragma once

#include <stdexcept>
#include <string>

namespace orvix {

// The system's numbered run-time errors: one exception type carrying the number and its text, and
// optionally where the error came from (the file, the setting or the table row at fault), so that
// a user can mend the input from the message alone.
class RunTimeError : public std::runtime_error {
public:
    // Raises `number` with its standard description.
    explicit RunTimeError(int number);
    // Raises `number` with a text of its own (1001 and the like).
    RunTimeError(int number, const std::string& description);

    int number() const noexcept { return number_; }
    std::string description() const { return what(); }

    // Where the error came from; empty when no one said.
    const std::string& where() const noexcept { return where_; }
    // Names where the error came from, unless a place nearer to the fault already did: the first
    // where-text given is kept. Used when raising and by a catch-and-rethrow at the place that
    // knows the file, the setting or the row.
    RunTimeError& addWhere(const std::string& where);

    // The standard description of a number; "Application-defined or object-defined error" for
    // numbers without one of their own.
    static std::string standardDescription(int number);

private:
    int number_;
    std::string where_;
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
constexpr int Undetermined = 1002;  // with its own text: the input cannot determine the result
constexpr int LinkNotOpen = 1003;   // with its own text: the link library did not open the port
}  // namespace err

}  // namespace orvix
