/*
 * Splits a client's text at each colon and maps the one-letter command in the second field to a
 * ClientCommand; a missing field or an unreadable probe code falls back to the default, point
 * records.
 */
#include "tcp/ClientCommand.h"

#include <QStringList>

#include "common/RunTimeError.h"
#include "text/NumberText.h"

namespace orvix {

ClientCommand ParseClientCommand(const QString& text)
{
    using Kind = ClientCommand::Kind;
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() < 2)
        return {};
    // fields[0] is never read, and extra fields are ignored: "1:B" and "x:B:extra" both give
    // ProbeList.
    const QString& command = fields[1];
    if (command == QLatin1String("B"))
        return {Kind::ProbeList};
    if (command == QLatin1String("C")) {
        if (fields.size() < 3)
            return {};
        try {
            return {Kind::ActiveProbe, TextToInt16(fields[2])};
        } catch (const RunTimeError&) {
            // A non-number or an out-of-range code is caught here, so "x:C:abc" asks for point
            // records.
            return {};
        }
    }
    if (command == QLatin1String("D"))
        return {Kind::StartMouseMode};
    if (command == QLatin1String("E"))
        return {Kind::StopMouseMode};
    if (command == QLatin1String("F"))
        return {Kind::StreamOn};
    if (command == QLatin1String("G"))
        return {Kind::StreamOff};
    return {};
}

}  // namespace orvix
