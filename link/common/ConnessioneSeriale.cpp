/*
 * Opens and drives one serial device for a link library on a POSIX tty. ImpostaConnessione builds
 * a record from the profile and the caller's line codes. ApriPorta turns the port number into a
 * device, locks it against other openers, configures the line and may start a receive thread that
 * sleeps in AttendiEventoPorta. Closing clears the event mask, which wakes that thread through its
 * registered eventfd; the close then waits for the thread to report its end, joins it, and purges
 * and closes the device. Reads take only bytes already queued, and writes wait at most a time-out
 * derived from the baud rate.
 */
#include "ConnessioneSeriale.h"

#include "NomePortaCom.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace orvix {

namespace {

int64_t AdessoNs()
{
    // The monotonic clock is unaffected by changes to the wall clock, so deadlines built from it
    // neither jump nor shrink.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

timespec Durata(int64_t ns)
{
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

speed_t CostanteVelocita(uint32_t velocita)
{
    switch (velocita) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 115200: return B115200;
    // B0 marks a rate this mapping lacks. ConfiguraLinea turns it into EINVAL, so a rate the
    // profile accepts but this list lacks fails only at the open.
    default: return B0;
    }
}

}  // namespace

std::unique_ptr<ConnessioneSeriale> ConnessioneSeriale::ImpostaConnessione(const ProfiloLinea& profilo, int32_t porta,
                                                                           uint32_t velocita, uint8_t dimensioneByte,
                                                                           int32_t codiceParita, int32_t codiceStop)
{
    const uint32_t* fine = profilo.velocita + profilo.numeroVelocita;
    // Only a rate listed in the profile gets a record; nothing else is checked here, and the byte
    // size is checked only by ConfiguraLinea.
    if (std::find(profilo.velocita, fine, velocita) == fine)
        return nullptr;
    std::unique_ptr<ConnessioneSeriale> record(new ConnessioneSeriale(profilo));
    record->numeroPorta_ = static_cast<uint8_t>(porta);
    record->velocita_ = velocita;
    record->dimensioneByte_ = dimensioneByte;
    record->bitFlusso_ = 0;
    // The caller's codes become the record's system codes, where 1 is odd and 2 is even, the
    // reverse of the caller's codes.
    switch (codiceParita) {
    case 1: record->parita_ = 2; break;  // even
    case 2: record->parita_ = 1; break;  // odd
    case 3: record->parita_ = 3; break;  // mark
    case 4: record->parita_ = 4; break;  // space
    default: record->parita_ = 0; break;
    }
    // Stop code 3 (one and a half) becomes system code 1, which ConfiguraLinea then sends as two
    // stop bits, like code 2.
    switch (codiceStop) {
    case 2: record->bitStop_ = 2; break;
    case 3: record->bitStop_ = 1; break;
    default: record->bitStop_ = 0; break;
    }
    return record;
}

ConnessioneSeriale::~ConnessioneSeriale()
{
    // The owner closes before releasing; this only guards against a port left open.
    if (threadAvviato_)
        ChiudiPorta();
    ChiudiDescrittore();
}

void ConnessioneSeriale::ChiudiDescrittore()
{
    if (descrittore_ < 0)
        return;
    // Exclusive mode is lifted before the close; the flock lock is released along with the
    // descriptor.
    ioctl(descrittore_, TIOCNXCL);
    close(descrittore_);
    descrittore_ = -1;
}

std::string ErroreApertura::Motivo() const
{
    const std::string sistema = std::error_code(numero, std::generic_category()).message();
    switch (passo) {
    case Passo::Nessuno: return "no failure";
    case Passo::Nome: return "the port number names no device";
    case Passo::Apertura:
        switch (numero) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return "no such device (" + sistema + ")";
        case EACCES:
        case EPERM: return "permission denied (" + sistema + ")";
        case EBUSY: return "in use (" + sistema + ")";
        default: return sistema;
        }
    case Passo::Esclusione: return "in use by another handle (" + sistema + ")";
    case Passo::Configurazione: return "the device refused the line settings (" + sistema + ")";
    case Passo::Thread: return "the receive thread could not be started (" + sistema + ")";
    }
    return sistema;
}

std::string ErroreApertura::Riga(const char* nomeLibreria) const
{
    return std::string(nomeLibreria ? nomeLibreria : "serial port") + ": cannot open " + porta +
           (dispositivo.empty() ? "" : " (" + dispositivo + ")") + ": " + Motivo();
}

bool ConnessioneSeriale::Fallita(ErroreApertura::Passo passo, const std::string& porta, const std::string& dispositivo)
{
    erroreApertura_ = ErroreApertura{passo, errno, porta, dispositivo};
    // errno is read here, so each caller must still hold the failing step's error; the paths that
    // close the device first save and restore errno.
    std::fputs((erroreApertura_.Riga(profilo_.nomeLibreria) + "\n").c_str(), stderr);
    return false;
}

bool ConnessioneSeriale::ApriPorta(CorpoThread corpoThread)
{
    using Passo = ErroreApertura::Passo;
    erroreApertura_ = ErroreApertura{};
    const std::string porta = NomePortaCom(numeroPorta_);
    const std::string dispositivo = DispositivoPortaCom(porta);
    if (dispositivo.empty()) {
        errno = ENODEV;
        return Fallita(Passo::Nome, porta, dispositivo);
    }
    // O_NONBLOCK keeps the open from waiting on the modem lines and lets writes return EAGAIN
    // instead of blocking. O_NOCTTY keeps the device from becoming the controlling terminal.
    descrittore_ = open(dispositivo.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descrittore_ < 0)
        return Fallita(Passo::Apertura, porta, dispositivo);
    // No sharing: one open per device, in this process as in any other.
    if (flock(descrittore_, LOCK_EX | LOCK_NB) != 0) {
        const int numero = errno;
        close(descrittore_);
        descrittore_ = -1;
        errno = numero;
        return Fallita(Passo::Esclusione, porta, dispositivo);
    }
    // On top of the lock, exclusive mode makes the tty refuse further opens by unprivileged
    // processes, including those that never call flock.
    ioctl(descrittore_, TIOCEXCL);

    mascheraEventi_ = profilo_.mascheraEventi;
    // Discards bytes queued before this open, in both directions.
    tcflush(descrittore_, TCIOFLUSH);
    // Milliseconds allowed per written byte: 24 at 9600 baud, 2 at 115200.
    moltiplicatoreScrittura_ = 230400 / velocita_;

    if (!ConfiguraLinea()) {
        const int numero = errno;
        connesso_ = 0;
        ChiudiDescrittore();
        errno = numero;
        return Fallita(Passo::Configurazione, porta, dispositivo);
    }
    // Without a thread body the port is open but connected stays 0, so ChiudiConnessione with
    // soloSeConnesso set leaves the port alone.
    if (corpoThread) {
        connesso_ = 1;
        corpoThread_ = corpoThread;
        threadTerminato_ = false;
        // The receive thread takes no signals: they stay with the program's own threads.
        sigset_t tutti, precedenti;
        sigfillset(&tutti);
        // A new thread inherits its creator's signal mask, so the full mask is set only around
        // pthread_create and restored straight after.
        pthread_sigmask(SIG_SETMASK, &tutti, &precedenti);
        const int esito = pthread_create(&thread_, nullptr, &ConnessioneSeriale::AvvioThread, this);
        pthread_sigmask(SIG_SETMASK, &precedenti, nullptr);
        if (esito != 0) {
            connesso_ = 0;
            ChiudiDescrittore();
            // pthread_create returns its error instead of setting errno, so the error is copied
            // into errno for Fallita.
            errno = esito;
            return Fallita(Passo::Thread, porta, dispositivo);
        }
        threadAvviato_ = true;
    }
    return true;
}

void* ConnessioneSeriale::AvvioThread(void* argomento)
{
    auto* connessione = static_cast<ConnessioneSeriale*>(argomento);
    connessione->corpoThread_(*connessione);
    return nullptr;
}

bool ConnessioneSeriale::ConfiguraLinea()
{
    termios linea;
    if (tcgetattr(descrittore_, &linea) != 0)
        return false;
    const speed_t velocita = CostanteVelocita(velocita_);
    if (velocita == B0) {
        errno = EINVAL;
        return false;
    }
    if (cfsetispeed(&linea, velocita) != 0 || cfsetospeed(&linea, velocita) != 0)
        return false;

    tcflag_t dimensione;
    switch (dimensioneByte_) {
    case 5: dimensione = CS5; break;
    case 6: dimensione = CS6; break;
    case 7: dimensione = CS7; break;
    case 8: dimensione = CS8; break;
    default: errno = EINVAL; return false;
    }
    // Every field this code controls is cleared before the chosen bits are set, so settings left
    // on the device by an earlier user cannot carry over.
    linea.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    linea.c_cflag |= dimensione | CREAD | CLOCAL;
    switch (parita_) {
    case 1: linea.c_cflag |= PARENB | PARODD; break;
    case 2: linea.c_cflag |= PARENB; break;
    // With CMSPAR set, PARODD selects mark parity and its absence selects space parity.
    case 3: linea.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: linea.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // A tty knows one and two stop bits; one and a half is sent as two.
    if (bitStop_ != 0)
        linea.c_cflag |= CSTOPB;

    // Binary: every byte passes unchanged in both directions.
    linea.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    linea.c_oflag &= ~OPOST;
    linea.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    if (parita_ != 0)
        linea.c_iflag |= INPCK;
    // Flow control from the flow bits (always 0 here: none).
    if (bitFlusso_ & 0x02)
        linea.c_cflag |= CRTSCTS;
    if (bitFlusso_ & 0x04)
        linea.c_iflag |= IXON | IXOFF;
    linea.c_cc[VSTART] = 0x11;
    linea.c_cc[VSTOP] = 0x13;
    // VMIN 0 and VTIME 0 make a read return at once with whatever is queued, even nothing.
    linea.c_cc[VMIN] = 0;
    linea.c_cc[VTIME] = 0;
    if (tcsetattr(descrittore_, TCSANOW, &linea) != 0)
        return false;
    // DTR and RTS on; a pseudo-terminal has no modem lines and refuses, which is no fault.
    int linee = TIOCM_DTR | TIOCM_RTS;
    ioctl(descrittore_, TIOCMBIS, &linee);
    return true;
}

int32_t ConnessioneSeriale::LeggiDisponibili(uint8_t* buffer, int32_t massimo)
{
    int inCoda = 0;
    if (descrittore_ < 0 || massimo <= 0 || ioctl(descrittore_, FIONREAD, &inCoda) != 0)
        return 0;
    // Example: with 64 bytes allowed and 10 queued, exactly 10 are read.
    const int32_t n = std::min<int32_t>(massimo, inCoda);
    if (n <= 0)
        return 0;
    ssize_t letti;
    do
        letti = read(descrittore_, buffer, static_cast<size_t>(n));
    while (letti < 0 && errno == EINTR);
    // A failed read gives no bytes; the line's errors are otherwise not reported.
    return letti < 0 ? 0 : static_cast<int32_t>(letti);
}

int32_t ConnessioneSeriale::ScriviBlocco(const uint8_t* buffer, uint32_t n)
{
    if (descrittore_ < 0)
        return 0;
    size_t scritti = 0;
    ssize_t esito;
    do
        esito = write(descrittore_, buffer, n);
    while (esito < 0 && errno == EINTR);
    // EAGAIN means the output queue is full, which counts as pending rather than refused.
    if (esito < 0 && errno != EAGAIN)
        return 0;  // refused at once
    if (esito > 0)
        scritti = static_cast<size_t>(esito);
    // Pending: wait for the rest, at most the write time-out of n bytes.
    const int64_t scadenza = AdessoNs() + int64_t{n} * moltiplicatoreScrittura_ * 1000000;
    while (scritti < n) {
        const int64_t resta = scadenza - AdessoNs();
        if (resta <= 0)
            break;
        pollfd attesa{descrittore_, POLLOUT, 0};
        const timespec durata = Durata(resta);
        const int pronto = ppoll(&attesa, 1, &durata, nullptr);
        if (pronto < 0 && errno == EINTR)
            continue;
        // A time-out, an error or a hang-up ends the wait, and the block still counts as accepted.
        if (pronto <= 0 || (attesa.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
        esito = write(descrittore_, buffer + scritti, n - scritti);
        if (esito < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (esito > 0)
            scritti += static_cast<size_t>(esito);
    }
    return 1;
}

int32_t ConnessioneSeriale::InviaBlocco(const uint8_t* buffer, int16_t n)
{
    return ScriviBlocco(buffer, static_cast<uint32_t>(n < 0 ? 0 : n));
}

void ConnessioneSeriale::AttendiIngresso(int64_t scadenzaNs)
{
    const int64_t resta = scadenzaNs - AdessoNs();
    if (resta <= 0 || descrittore_ < 0)
        return;
    pollfd attesa{descrittore_, POLLIN, 0};
    const timespec durata = Durata(resta);
    // Only one wait is made and its result is ignored, so it may also end early on a signal and
    // says nothing about whether input arrived.
    ppoll(&attesa, 1, &durata, nullptr);
}

bool ConnessioneSeriale::ImpostaMascheraEventi(uint32_t maschera)
{
    if (descrittore_ < 0)
        return false;
    mascheraEventi_ = maschera;
    if (maschera == 0) {
        // The eventfd is written under the same mutex RegistraEventoAttesa takes, so once a
        // descriptor is withdrawn with -1 it is never written again.
        std::lock_guard blocco(mutex_);
        if (eventoAttesa_ >= 0) {
            const uint64_t uno = 1;
            [[maybe_unused]] ssize_t scritto = write(eventoAttesa_, &uno, sizeof uno);
        }
    }
    return true;
}

void ConnessioneSeriale::RegistraEventoAttesa(int evento)
{
    std::lock_guard blocco(mutex_);
    eventoAttesa_ = evento;
}

uint32_t ConnessioneSeriale::AttendiEventoPorta(int evento)
{
    pollfd attese[2] = {{evento, POLLIN, 0}, {descrittore_, POLLIN, 0}};
    for (;;) {
        // The mask is checked before each wait, so a mask cleared before the thread arrives here
        // ends the wait without polling.
        if ((mascheraEventi_.load() & EV_RXCHAR) == 0)
            return 0;
        // A device that has hung up would report itself ready for ever: wait for the close only.
        const nfds_t numero = lineaCaduta_ ? 1 : 2;
        if (poll(attese, numero, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // The eventfd is checked first so a close wins over pending input. Reading it resets its
        // counter to 0 for the next wait.
        if (attese[0].revents & POLLIN) {
            uint64_t valore;
            [[maybe_unused]] ssize_t letto = read(evento, &valore, sizeof valore);
            return 0;
        }
        if (numero == 2 && attese[1].revents) {
            if (attese[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                lineaCaduta_ = true;
            return EV_RXCHAR;
        }
    }
}

void ConnessioneSeriale::SegnaThreadTerminato()
{
    std::lock_guard blocco(mutex_);
    // The flag is set under the mutex before notifying, so AttendiFineThread cannot miss the
    // change between its check and its wait.
    threadTerminato_ = true;
    fineThread_.notify_all();
}

void ConnessioneSeriale::AttendiFineThread(MentreAttende mentreAttende, void* contesto)
{
    if (!threadAvviato_)
        return;
    std::unique_lock blocco(mutex_);
    while (!threadTerminato_) {
        // The callback runs without the mutex held, so the receive thread can take the mutex in
        // SegnaThreadTerminato meanwhile. The 100 microsecond wait sets how often the callback
        // runs.
        if (mentreAttende) {
            blocco.unlock();
            mentreAttende(contesto);
            blocco.lock();
        }
        fineThread_.wait_for(blocco, std::chrono::microseconds(100), [this] { return threadTerminato_; });
    }
    blocco.unlock();
    // The join reclaims the thread once it has reported its end. Clearing threadAvviato_ makes any
    // later close, or the destructor, skip the wait.
    pthread_join(thread_, nullptr);
    threadAvviato_ = false;
}

int32_t ConnessioneSeriale::ChiudiPorta(MentreAttende mentreAttende, void* contesto)
{
    // Order matters here. Clearing the mask wakes the receive thread, whose AttendiEventoPorta
    // polls descrittore_, so the descriptor is closed only after that thread has ended.
    connesso_ = 0;
    ImpostaMascheraEventi(0);
    AttendiFineThread(mentreAttende, contesto);
    if (descrittore_ >= 0)
        tcflush(descrittore_, TCIOFLUSH);
    ChiudiDescrittore();
    return 1;
}

int32_t ConnessioneSeriale::ChiudiConnessione(bool soloSeConnesso, MentreAttende mentreAttende, void* contesto)
{
    if (!soloSeConnesso || connesso_.load() != 0)
        ChiudiPorta(mentreAttende, contesto);
    return 1;
}

}  // namespace orvix
