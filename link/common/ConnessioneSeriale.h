// The serial connection of a link library: one COM port, opened without sharing, configured for
// the arm's line and read only for the bytes already queued. Each library keeps one record for
// the process; the profile says how the two libraries differ.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace orvix {

inline constexpr uint32_t EV_RXCHAR = 0x0001;
inline constexpr uint32_t EV_TXEMPTY = 0x0004;

struct ProfiloLinea {
    const uint32_t* velocita;  // the accepted baud rates
    size_t numeroVelocita;
    uint32_t codaIngresso;  // queue sizes the library asks for (the tty keeps its own)
    uint32_t codaUscita;
    uint32_t mascheraEventi;             // the port events set at the open
    const char* nomeLibreria = nullptr;  // names the library in the line a failed open writes
};

// The step at which an open failed, and the system's error number there.
struct ErroreApertura {
    enum class Passo {
        Nessuno,         // no open has failed
        Nome,            // the port number names no device (port 0)
        Apertura,        // the device could not be opened (missing, permission, busy)
        Esclusione,      // another handle holds the device (no sharing)
        Configurazione,  // the device refused the line settings
        Thread,          // the receive thread could not be started
    };
    Passo passo = Passo::Nessuno;
    int numero = 0;           // errno at that step
    std::string porta;        // "COM3", "\\.\COM12"
    std::string dispositivo;  // the device file it stands for

    // The reason in a few words ("no such device", "permission denied", "in use", ...).
    std::string Motivo() const;
    // The line that tells the failure, without its line end: "<library>: cannot open COM3
    // (<device>): <reason>".
    std::string Riga(const char* nomeLibreria) const;
};

class ConnessioneSeriale {
public:
    // The body of a receive thread, started by the open once the line is configured.
    using CorpoThread = void (*)(ConnessioneSeriale& connessione);
    // Called again and again by the close while it waits for the receive thread to end.
    using MentreAttende = void (*)(void* contesto);

    // Set-up: a record for the port (low 8 bits of `porta`) and rate, or null when the rate is not
    // one the profile accepts. Parity code: 0 none, 1 even, 2 odd, 3 mark, 4 space, any other none.
    // Stop code: 1 one, 2 two, 3 one and a half, any other one.
    static std::unique_ptr<ConnessioneSeriale> ImpostaConnessione(const ProfiloLinea& profilo, int32_t porta,
                                                                  uint32_t velocita, uint8_t dimensioneByte = 8,
                                                                  int32_t codiceParita = 0, int32_t codiceStop = 1);
    ~ConnessioneSeriale();
    ConnessioneSeriale(const ConnessioneSeriale&) = delete;
    ConnessioneSeriale& operator=(const ConnessioneSeriale&) = delete;

    // Opens the port without sharing, purges it and configures the line; with a thread body, sets
    // connected and starts the receive thread. False when any of this fails (nothing stays open):
    // the step and its error are kept (ErroreUltimaApertura) and one line on standard error names
    // the port, its device and the reason.
    bool ApriPorta(CorpoThread corpoThread = nullptr);
    const ErroreApertura& ErroreUltimaApertura() const { return erroreApertura_; }
    // Writes the record's line settings into the device (raw, no flow control, DTR and RTS on).
    bool ConfiguraLinea();
    // Reads at most `massimo` bytes, never more than are already queued; 0 at once when none wait.
    int32_t LeggiDisponibili(uint8_t* buffer, int32_t massimo);
    // Writes n bytes and waits until they are written or the write time-out has passed. 1 when the
    // write was accepted, 0 when the system refused it at once.
    int32_t ScriviBlocco(const uint8_t* buffer, uint32_t n);
    int32_t InviaBlocco(const uint8_t* buffer, int16_t n);
    // Clears connected and the event mask, waits for the receive thread to end (calling
    // `mentreAttende` meanwhile), purges and closes the port. Gives 1.
    int32_t ChiudiPorta(MentreAttende mentreAttende = nullptr, void* contesto = nullptr);
    // The close of the whole connection: the port is closed when `soloSeConnesso` is false or
    // connected is set. The record is released by its owner afterwards. Gives 1.
    int32_t ChiudiConnessione(bool soloSeConnesso, MentreAttende mentreAttende = nullptr, void* contesto = nullptr);

    // Waits at most until `scadenzaNs` (CLOCK_MONOTONIC, nanoseconds) for input to become ready.
    void AttendiIngresso(int64_t scadenzaNs);

    // Receive-thread side.
    bool Connesso() const { return connesso_.load(); }
    // Sets the port's event mask; a mask of 0 completes the pending wait of the receive thread.
    bool ImpostaMascheraEventi(uint32_t maschera);
    // The receive thread's own event (an eventfd), signalled by a mask of 0; -1 withdraws it.
    void RegistraEventoAttesa(int evento);
    // Waits for a port event or for the event mask to be cleared; gives the events that occurred
    // (EV_RXCHAR when input waits or the line has dropped, 0 when the wait was ended by the close).
    uint32_t AttendiEventoPorta(int evento);
    // The receive thread has ended (it calls this last).
    void SegnaThreadTerminato();

    uint8_t NumeroPorta() const { return numeroPorta_; }
    uint32_t Velocita() const { return velocita_; }
    uint8_t DimensioneByte() const { return dimensioneByte_; }
    uint8_t Parita() const { return parita_; }
    uint8_t BitStop() const { return bitStop_; }
    // Milliseconds per byte that bound a write: 230400 / baud.
    uint32_t MoltiplicatoreScrittura() const { return moltiplicatoreScrittura_; }

private:
    explicit ConnessioneSeriale(const ProfiloLinea& profilo) : profilo_(profilo) {}
    static void* AvvioThread(void* argomento);
    void AttendiFineThread(MentreAttende mentreAttende, void* contesto);
    void ChiudiDescrittore();
    // Keeps the failed step with the current errno, writes its line and gives false.
    bool Fallita(ErroreApertura::Passo passo, const std::string& porta, const std::string& dispositivo);

    const ProfiloLinea profilo_;
    int descrittore_ = -1;
    uint8_t numeroPorta_ = 0;
    std::atomic<int32_t> connesso_{0};
    uint8_t dimensioneByte_ = 8;
    uint8_t bitFlusso_ = 0;  // always 0: no flow control
    uint8_t parita_ = 0;     // system code: 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t bitStop_ = 0;    // system code: 0 one, 1 one and a half, 2 two
    uint32_t velocita_ = 0;
    uint32_t moltiplicatoreScrittura_ = 0;
    std::atomic<uint32_t> mascheraEventi_{0};

    CorpoThread corpoThread_ = nullptr;
    pthread_t thread_{};
    bool threadAvviato_ = false;
    bool lineaCaduta_ = false;  // receive thread only: the device has hung up
    std::mutex mutex_;
    std::condition_variable fineThread_;
    bool threadTerminato_ = false;  // guarded by mutex_
    int eventoAttesa_ = -1;         // guarded by mutex_
    ErroreApertura erroreApertura_;
};

}  // namespace orvix
