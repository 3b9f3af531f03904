// The model settings reader on any text: the first line of the input names a key, the rest is
// the settings file, in which that key and every key the drivers read are looked up. A lookup
// gives a value or raises run-time error 53; nothing else may happen.
#include "common/RunTimeError.h"
#include "kinematics/CParFile.h"
#include "tests/support/ScratchFolders.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const test::ScratchProgramFolder folder("orvix-fuzz-ini");
    static const char* const programKeys[] = {
        "Impulsi Asse 1",       "Impulsi Asse 6",         "Semafori",
        "Doppio Encoder",       "Configurazione encoder", "Indirizzo Pulsante Latch",
        "Indirizzo Pulsante 2", "Indirizzo Pulsante 3",   "Numero Latch Flusso",
        "Coefficiente XYZ",
    };
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    const std::string key = lineEnd == std::string::npos ? input : input.substr(0, lineEnd);
    folder.write("Fuzz.ini", lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1));

    const CParFile file;
    const auto lookUp = [&](const std::string& name) {
        try {
            file.GetIni(name, "Fuzz");
        } catch (const RunTimeError& e) {
            if (e.number() != err::FileNotFound)
                std::abort();
        }
    };
    lookUp(key);
    for (const char* name : programKeys)
        lookUp(name);
    return 0;
}
