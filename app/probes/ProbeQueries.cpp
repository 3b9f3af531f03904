/*
 * Locates the arm model's probe database beside the program, runs one-value queries on it through
 * a short-lived ProbeConnection, and builds query text from a pattern whose placeholders take the
 * arguments' text.
 */
#include "probes/ProbeQueries.h"

#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "probes/ProbeConnection.h"
#include "settings/Module1.h"
#include "text/NumberText.h"

#include <QFileInfo>

namespace orvix {

QString ProbeDatabaseFile() { return QString::fromStdString(besideProgram(ArmInterface().Name() + ".mdb")); }

QString ProbeDatabasePath() { return QFileInfo(ProbeDatabaseFile()).absoluteFilePath(); }

QString QueryFirstValue(const QString& sql)
{
    try {
        // The connection is opened and removed within this statement; a RunTimeError from locating
        // or opening the file yields the empty text.
        return ProbeConnection(ProbeDatabaseFile()).firstValue(sql);
    } catch (const RunTimeError&) {
        return QString();
    }
}

QString FormatParams(const QString& pattern, const QVariantList& args)
{
    QString result;
    qsizetype n = 0;
    const qsizetype length = pattern.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            result += c;
            continue;
        }
        if (i + 1 >= length)
            break;  // a final "%" vanishes
        const QChar next = pattern[i + 1];
        if (next == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
        } else if (next == QLatin1Char('x')) {
            if (n >= args.size())
                throw RunTimeError(err::OutOfRange);
            result += ValueText(args[n++]);
            ++i;
        }
        // Any other character after "%": the "%" vanishes and the character is taken next.
    }
    return result;
}

}  // namespace orvix
