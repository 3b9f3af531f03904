/*
 * Writes the lines into a file named after the path plus ".tmp", then puts that file in the path's
 * place.
 */
#include "windows/FieldsFile.h"

#include <QFile>
#include <QTextStream>

namespace orvix {

void WriteFieldsFile(const QStringList& lines)
{
    const QString path = qEnvironmentVariable("ORVIX_FIELDS_FILE");
    if (path.isEmpty())
        return;
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const QString& line : lines)
        out << line << '\n';
    out.flush();
    file.close();
    // QFile::rename refuses a target that already exists, so the old file goes first.
    QFile::remove(path);
    file.rename(path);
}

}  // namespace orvix
