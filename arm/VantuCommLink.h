#pragma once

#include "arm/LinkLibrary.h"
#include "arm/WiredLink.h"

namespace orvix {

// The wired link through the library "VantuComm.so" beside the program, bound at the first call
// of each export (RunTimeError 53 when the library is missing, 453 when the export is).
class VantuCommLink : public WiredLink {
public:
    int32_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) override { return apri_(window, port, baud); }
    int32_t ChiudiSeriale(CommWindow* window) override { return chiudi_(window); }
    int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) override { return trasmetti_(buffer, length); }

private:
    LinkLibrary library_{"VantuComm.so"};
    LazyExport<int32_t (*)(CommWindow*, int16_t, int32_t)> apri_{library_, "ApriSeriale"};
    LazyExport<int32_t (*)(CommWindow*)> chiudi_{library_, "ChiudiSeriale"};
    LazyExport<int16_t (*)(uint8_t*, int16_t*)> trasmetti_{library_, "Trasmetti_Ricevi"};
};

}  // namespace orvix
