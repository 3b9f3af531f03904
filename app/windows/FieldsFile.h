#pragma once

#include <QStringList>

namespace orvix {

// Support of the end-to-end tests: when ORVIX_FIELDS_FILE names a file, the main window writes
// there, after each refresh of its display, what it shows (one "name=value" line each), replacing
// the file whole so that a reader never sees half of it. Without the variable nothing is written.
void WriteFieldsFile(const QStringList& lines);

}  // namespace orvix
