// The data server's reading of its client's commands on any text in any split into arrivals: each
// arrival, taken as the socket hands it over (bytes as 8-bit characters), is read as one command
// with the system's decimal separator a point or a comma. Every arrival gives one of the commands
// (anything unreadable asks for point records) and no error leaves the reading.
#include "tcp/ClientCommand.h"
#include "text/NumberText.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace orvix;

// Input: the first byte's low bit chooses the decimal separator; then the arrivals, each a length
// byte followed by that many bytes of the client's text (the last one may be cut short).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    SetDecimalSeparator((data[0] & 1) ? QStringLiteral(",") : QStringLiteral("."));
    for (size_t at = 1; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const QByteArray arrival(reinterpret_cast<const char*>(data + at + 1), static_cast<qsizetype>(length));
        at += 1 + length;
        const ClientCommand command = ParseClientCommand(QString::fromLatin1(arrival));
        if (command.kind != ClientCommand::Kind::ActiveProbe && command.probeCode != 0)
            std::abort();
    }
    return 0;
}
