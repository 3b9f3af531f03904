#pragma once

#include <QString>

#include <cstdint>

namespace orvix {

// One arrival of a data-server client's text read as its command: fields separated by ":", the
// first ignored, the command in the second (compared exactly), the probe code of "C" in the third,
// read as a 16-bit integer with the system's decimal separator. A text that cannot be read (no
// second field, "C" without a readable code, any other command) asks for point records.
struct ClientCommand {
    enum class Kind { PointRecords, ProbeList, ActiveProbe, StartMouseMode, StopMouseMode, StreamOn, StreamOff };
    Kind kind = Kind::PointRecords;
    int16_t probeCode = 0;  // of ActiveProbe
};

ClientCommand ParseClientCommand(const QString& text);

}  // namespace orvix
