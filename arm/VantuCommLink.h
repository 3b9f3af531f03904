#pragma once

#include "arm/LinkLibrary.h"
#include "arm/WiredLink.h"

namespace orvix {

// The wired link through the library "VantuComm.so" beside the program, bound at the first call
// of each export (RunTimeError 53 when the library is missing, 453 when the export is).
class VantuCommLink : public WiredLink {
public:
    VantuCommLink();

    int32_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) override;
    int32_t ChiudiSeriale(CommWindow* window) override;
    int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) override;

private:
    using ApriSerialeFn = int32_t (*)(CommWindow*, int16_t, int32_t);
    using ChiudiSerialeFn = int32_t (*)(CommWindow*);
    using TrasmettiRiceviFn = int16_t (*)(uint8_t*, int16_t*);

    LinkLibrary library_;
    ApriSerialeFn apri_ = nullptr;
    ChiudiSerialeFn chiudi_ = nullptr;
    TrasmettiRiceviFn trasmetti_ = nullptr;
};

}  // namespace orvix
