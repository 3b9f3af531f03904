// VantuComm, the wired link library: one call sends one request frame to the arm and returns the
// arm's reply frame in the caller's buffer. Everything runs on the caller's thread.
#include "CodaRicezione.h"
#include "CommWindow.h"
#include "ConnessioneSeriale.h"
#include "DelimitatoreTrama.h"
#include "TramaDLE.h"

#include <algorithm>
#include <ctime>
#include <memory>

#define ORVIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace orvix {
namespace {

const uint32_t VelocitaAccettate[] = {9600, 19200, 38400, 115200};
const ProfiloLinea Profilo{
    VelocitaAccettate, sizeof VelocitaAccettate / sizeof VelocitaAccettate[0], 512, 512, EV_RXCHAR, "VantuComm"};

// Bytes read by one poll of the port, at most.
constexpr int32_t LetturaMassima = 80;
// A reply is given up after this many polls that found the ring empty.
constexpr int32_t PolliVuotiMassimi = 5000;
// An empty poll counts for this long, from the first one on, so that the wait for a silent arm
// lasts about 5000 x 20 us = 100 ms on any machine.
constexpr int64_t AttesaPerPollNs = 20000;
constexpr int16_t DimensioneTrama = 100;

std::unique_ptr<ConnessioneSeriale> connessione;
CodaRicezione coda;
int16_t lunghezzaTrama = 0;

enum class Ricezione { TempoScaduto, Trama, TramaTroppoLunga };

int64_t AdessoNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// One poll of the port: the bytes already queued, at most 80, go into the ring.
void RiempiCoda()
{
    uint8_t letti[LetturaMassima];
    const int32_t n = connessione->LeggiDisponibili(letti, LetturaMassima);
    coda.AccodaByte(letti, n);
}

// The reply parser: delimits one frame from the ring, storing its body (still stuffed, at most
// 100 bytes) from buffer[0]. A body that does not fit is consumed to its end and reported.
Ricezione RiceviTrama(uint8_t* buffer)
{
    DelimitatoreTrama delimitatore(buffer, LunghezzaMassimaCorpo);
    int64_t polliVuoti = 0;
    int64_t inizio = 0;
    for (;;) {
        uint8_t byte;
        if (!coda.EstraiByte(byte)) {
            // The port is waited on up to the end of the whole wait, and read as soon as input
            // is ready. The empty polls that a poll every 20 us would have made meanwhile are
            // counted, so the wait ends where that one would; a port that is ready without input
            // (a dropped line) costs one empty poll per wake-up, as such a poll would.
            if (polliVuoti == 0)
                inizio = AdessoNs();
            connessione->AttendiIngresso(inizio + (PolliVuotiMassimi + 1) * AttesaPerPollNs);
            polliVuoti = std::max<int64_t>(polliVuoti + 1, (AdessoNs() - inizio) / AttesaPerPollNs + 1);
            RiempiCoda();
            if (polliVuoti > PolliVuotiMassimi) {
                coda.SvuotaCoda();
                return Ricezione::TempoScaduto;
            }
            continue;
        }
        const auto esito = delimitatore.Aggiungi(byte);
        if (esito == DelimitatoreTrama::Esito::Continua)
            continue;
        lunghezzaTrama = delimitatore.Lunghezza();
        coda.SvuotaCoda();  // bytes behind the frame are dropped
        return esito == DelimitatoreTrama::Esito::Completa ? Ricezione::Trama : Ricezione::TramaTroppoLunga;
    }
}

}  // namespace
}  // namespace orvix

using namespace orvix;

ORVIX_EXPORT int32_t ApriSeriale(CommWindow* /*window*/, int16_t port, int32_t baud)
{
    if (connessione)
        return 0;
    try {
        auto record = ConnessioneSeriale::ImpostaConnessione(Profilo, port, static_cast<uint32_t>(baud));
        if (!record || !record->ApriPorta())
            return 0;
        connessione = std::move(record);
    } catch (...) {
        return 0;  // no memory: nothing is held
    }
    return 1;
}

ORVIX_EXPORT int32_t ChiudiSeriale(CommWindow* /*window*/)
{
    if (connessione) {
        connessione->ChiudiConnessione(false);
        connessione.reset();
    }
    return 1;
}

ORVIX_EXPORT int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length)
{
    if (!connessione)
        return 2;
    // Stale input: one poll's worth is dropped; anything beyond it stays queued for the parser.
    RiempiCoda();
    coda.SvuotaCoda();

    uint8_t trama[DimensioneTrama];
    const int16_t lunghezza = ComponiTrama(buffer, *length, trama, DimensioneTrama);
    if (lunghezza == 0)
        return 2;  // a request that does not fit a frame is not sent
    lunghezzaTrama = static_cast<int16_t>(lunghezza - 4);
    connessione->InviaBlocco(trama, lunghezza);

    const Ricezione esito = RiceviTrama(buffer);
    if (esito == Ricezione::TempoScaduto)
        return 2;
    if (esito == Ricezione::TramaTroppoLunga)
        return 1;
    const int16_t corpo = static_cast<int16_t>(lunghezzaTrama - RiduciDLE(buffer, lunghezzaTrama));
    if (VerificaChecksum(buffer, corpo) == 0)
        return 1;
    *length = static_cast<int16_t>(corpo - 1);
    return 0;
}
