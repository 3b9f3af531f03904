// VantuWiFiComm, the wireless link library: a receive thread hands every byte that arrives, in
// order, to the target window as one WM_COMM_BYTE each (the bytes of one read in one hand-over
// when the window can take several messages at once); `WiFi` sends the frame-period command.
#include "CommWindow.h"
#include "ConnessioneSeriale.h"
#include "NomePortaCom.h"
#include "TramaDLE.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#define ORVIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace orvix {
namespace {

const uint32_t VelocitaAccettate[] = {4800, 9600, 19200, 38400, 115200};
const ProfiloLinea Profilo{
    VelocitaAccettate, sizeof VelocitaAccettate / sizeof VelocitaAccettate[0], 128, 128, EV_RXCHAR | EV_TXEMPTY,
    "VantuWiFiComm"};

constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr int32_t LetturaMassima = 256;
constexpr int16_t DimensioneTrama = 32;

bool aperta = false;
// Set by the open before the receive thread starts; not changed while it runs.
CommWindow* finestraDestinazione = nullptr;
int16_t lunghezzaTrama = 0;
// A plain pointer on purpose: a connection still open when the process ends is not closed by a
// static destructor, which would wait for a receive thread that may be blocked in a send to a
// window whose thread is gone.
ConnessioneSeriale* connessione = nullptr;

// A message box with no owner: through the window's host when it shows them, else on stderr.
void MostraMessaggio(CommWindow* finestra, const char* testo, const char* titolo)
{
    if (finestra && finestra->messageBox)
        finestra->messageBox(finestra, testo, titolo, MB_OK | MB_ICONEXCLAMATION);
    else
        std::fprintf(stderr, "%s: %s\n", titolo, testo);
}

// Tells the window why its port did not open (for a port the system refused, the line also
// written on standard error); the text is valid while the message is handled.
void SegnalaAperturaFallita(CommWindow* finestra, const std::string& motivo)
{
    if (finestra && finestra->send)
        finestra->send(finestra, WM_COMM_OPEN_FAILED, reinterpret_cast<uintptr_t>(finestra),
                       reinterpret_cast<intptr_t>(motivo.c_str()));
}

void InviaByte(CommWindow* finestra, const uint8_t* byte)
{
    if (!finestra || !finestra->send)
        return;
    CommByteRecord record{0, 1, byte};
    finestra->send(finestra, WM_COMM_BYTE, reinterpret_cast<uintptr_t>(finestra), reinterpret_cast<intptr_t>(&record));
}

// The bytes of one read, each its own WM_COMM_BYTE: in one hand-over when the window has
// `sendSeveral`, else one send per byte. Returns once the window has handled them all.
void InviaBytes(CommWindow* finestra, const uint8_t* bytes, int32_t n)
{
    if (!finestra || n <= 0)
        return;
    if (!finestra->sendSeveral) {
        for (int32_t i = 0; i < n; ++i)
            InviaByte(finestra, &bytes[i]);
        return;
    }
    CommByteRecord records[LetturaMassima];
    CommMessage messaggi[LetturaMassima];
    for (int32_t i = 0; i < n; ++i) {
        records[i] = CommByteRecord{0, 1, &bytes[i]};
        messaggi[i] =
            CommMessage{WM_COMM_BYTE, reinterpret_cast<uintptr_t>(finestra), reinterpret_cast<intptr_t>(&records[i])};
    }
    finestra->sendSeveral(finestra, messaggi, static_cast<uint32_t>(n));
}

void ThreadRicezione(ConnessioneSeriale& record)
{
    CommWindow* finestra = finestraDestinazione;
    const int evento = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (evento < 0) {
        MostraMessaggio(finestra, "Failed to create event for thread!", "COM Error!");
        record.SegnaThreadTerminato();
        return;
    }
    record.RegistraEventoAttesa(evento);
    if (record.ImpostaMascheraEventi(EV_RXCHAR | EV_TXEMPTY)) {
        uint8_t letti[LetturaMassima];
        while (record.Connesso()) {
            if ((record.AttendiEventoPorta(evento) & EV_RXCHAR) == 0)
                continue;
            int32_t n;
            do {
                n = record.LeggiDisponibili(letti, LetturaMassima);
                InviaBytes(finestra, letti, n);
            } while (n != 0 && record.Connesso());
        }
    }
    record.RegistraEventoAttesa(-1);
    close(evento);
    record.SegnaThreadTerminato();
}

// While the close waits for the receive thread: deliver the bytes it is sending to the window,
// which lives on the closing thread, so that its synchronous send completes and it can end.
void ConsegnaInviati(void* contesto)
{
    auto* finestra = static_cast<CommWindow*>(contesto);
    if (finestra && finestra->deliverSent)
        finestra->deliverSent(finestra);
}

}  // namespace
}  // namespace orvix

using namespace orvix;

ORVIX_EXPORT int16_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud)
{
    if (aperta) {
        MostraMessaggio(window ? window : finestraDestinazione, "Connessione già aperta!", "VANTU S.r.l.");
        return 0;
    }
    finestraDestinazione = window;
    std::string motivo;
    try {
        auto record = ConnessioneSeriale::ImpostaConnessione(Profilo, port, static_cast<uint32_t>(baud), 8, 0, 1);
        if (!record) {
            motivo = std::string(Profilo.nomeLibreria) + ": cannot open " + NomePortaCom(static_cast<uint8_t>(port)) +
                     ": the baud rate " + std::to_string(baud) + " is not one the link accepts";
        } else if (!record->ApriPorta(&ThreadRicezione)) {
            motivo = record->ErroreUltimaApertura().Riga(Profilo.nomeLibreria);
        } else {
            connessione = record.release();
            aperta = true;
            return -1;
        }
    } catch (...) {
        return 0;  // no memory: nothing is held
    }
    SegnalaAperturaFallita(window, motivo);
    return 0;
}

ORVIX_EXPORT int32_t ChiudiSeriale(CommWindow* /*window*/)
{
    if (connessione) {
        connessione->ChiudiConnessione(true, &ConsegnaInviati, finestraDestinazione);
        delete connessione;
        connessione = nullptr;
    }
    aperta = false;
    return 1;
}

ORVIX_EXPORT int32_t WiFi(uint8_t a, uint8_t b)
{
    if (!connessione)
        return 0;
    uint8_t corpo[DimensioneTrama] = {0x49, a, b};
    uint8_t trama[DimensioneTrama];
    const int16_t lunghezza = ComponiTrama(corpo, 3, trama, DimensioneTrama);
    lunghezzaTrama = static_cast<int16_t>(lunghezza - 4);
    return connessione->InviaBlocco(trama, lunghezza);
}
