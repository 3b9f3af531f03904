#pragma once

#include <QString>
#include <QVariantList>

namespace orvix {

// Queries on the probe database of the arm model.

// The probe database of the arm model: "<facade's Name>.mdb" beside the program. RunTimeError 91
// while there is no facade.
QString ProbeDatabaseFile();
// Its full path, as the program's messages name it.
QString ProbeDatabasePath();

// The first field of the first row of a query on the probe database, as text: numbers in the
// general number format with the system's decimal separator. Empty when there is no row, the
// field is null, or anything fails (the database file is never created).
QString QueryFirstValue(const QString& sql);

// Fills a query pattern: each "%x" takes the next argument as text (numbers in the general number
// format with the system's decimal separator), "%%" stands for "%", a "%" before any other
// character and a final "%" vanish. More "%x" than arguments raise RunTimeError 9.
QString FormatParams(const QString& pattern, const QVariantList& args);

}  // namespace orvix
