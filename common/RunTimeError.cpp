/*
 * Builds the numbered run-time exception from either a standard text looked up by number or the
 * caller's own text. addWhere keeps only the first location given, so the place nearest the fault
 * survives any outer catch that adds its own.
 */
#include "common/RunTimeError.h"

namespace orvix {

std::string RunTimeError::standardDescription(int number)
{
    switch (number) {
    case err::InvalidCall: return "Invalid procedure call or argument";
    case err::Overflow: return "Overflow";
    case err::OutOfRange: return "Subscript out of range";
    case err::DivisionByZero: return "Division by zero";
    case err::TypeMismatch: return "Type mismatch";
    case err::FileNotFound: return "File not found";
    case err::ObjectNotSet: return "Object variable or With block variable not set";
    case err::NotSupported: return "Object doesn't support this property or method";
    case err::NoEntryPoint: return "Can't find DLL entry point";
    default: return "Application-defined or object-defined error";
    }
}

RunTimeError::RunTimeError(int number) : std::runtime_error(standardDescription(number)), number_(number) {}

RunTimeError::RunTimeError(int number, const std::string& description)
    : std::runtime_error(description), number_(number)
{
}

RunTimeError& RunTimeError::addWhere(const std::string& where)
{
    // Returning *this lets a place be added in the throw itself, as in throw
    // RunTimeError(5).addWhere(...).
    if (where_.empty())
        where_ = where;
    return *this;
}

}  // namespace orvix
