// Delimits received frames byte by byte: bytes outside a frame are skipped until DLE STX
// (DLE DLE STX opens one too); inside, DLE ETX ends the frame and DLE followed by any other byte
// is stored as both bytes. The stored body still holds its doubled 0x10 bytes (see RiduciDLE).
#pragma once

#include <cstdint>
#include <memory>

#include "TramaDLE.h"

namespace orvix {

class DelimitatoreTrama {
public:
    enum class Esito {
        Continua,     // the frame goes on (or none has started)
        Completa,     // DLE ETX ended a frame; its body is in the buffer
        TroppoLunga,  // DLE ETX ended a frame whose body did not fit the buffer (the rest was dropped)
    };

    // The body is stored from corpo[0], at most `capacita` bytes.
    DelimitatoreTrama(uint8_t* corpo, int16_t capacita) : corpo_(corpo), capacita_(capacita) {}

    // Called for every received byte: kept inline.
    Esito Aggiungi(uint8_t byte)
    {
        switch (stato_) {
        case Fuori:
            if (byte == DLE)
                stato_ = DleFuori;
            break;
        case DleFuori:
            if (byte == STX) {
                lunghezza_ = 0;
                troncata_ = false;
                stato_ = Corpo;
            } else if (byte != DLE) {
                stato_ = Fuori;
            }
            break;
        case Corpo:
            if (byte == DLE)
                stato_ = DleCorpo;
            else
                Memorizza(byte);
            break;
        default:
            if (byte == ETX) {
                stato_ = Fuori;
                return troncata_ ? Esito::TroppoLunga : Esito::Completa;
            }
            Memorizza(DLE);
            Memorizza(byte);
            stato_ = Corpo;
            break;
        }
        return Esito::Continua;
    }
    // Bytes of the body stored so far (of the frame just ended after Completa).
    int16_t Lunghezza() const { return lunghezza_; }
    // 0 outside a frame, 1 DLE seen outside, 2 in the body, 3 DLE seen in the body.
    int Stato() const { return stato_; }
    // Back to skipping bytes outside a frame.
    void Ricomincia()
    {
        stato_ = Fuori;
        lunghezza_ = 0;
        troncata_ = false;
    }

private:
    enum : int { Fuori = 0, DleFuori = 1, Corpo = 2, DleCorpo = 3 };

    void Memorizza(uint8_t byte)
    {
        if (lunghezza_ < capacita_)
            corpo_[lunghezza_++] = byte;
        else
            troncata_ = true;
    }

    uint8_t* corpo_;
    int16_t capacita_;
    int16_t lunghezza_ = 0;
    int stato_ = Fuori;
    bool troncata_ = false;
};

// A delimiter with a body buffer of its own: each complete body is handed over with its doubled
// 0x10 bytes collapsed (CollassaDLE). The capacity counts the body as received, doubled 0x10
// bytes included; a body that does not fit is dropped whole at its DLE ETX.
class RicevitoreTrame {
public:
    explicit RicevitoreTrame(int16_t capacita);
    RicevitoreTrame(const RicevitoreTrame&) = delete;
    RicevitoreTrame& operator=(const RicevitoreTrame&) = delete;

    // True when `byte` ended a frame whose body fit: Corpo()[0 .. Lunghezza() - 1] holds it.
    bool Aggiungi(uint8_t byte)
    {
        if (delimitatore_.Aggiungi(byte) != DelimitatoreTrama::Esito::Completa)
            return false;
        Collassa();
        return true;
    }
    // The body of the frame last completed (while a frame arrives: its bytes as received).
    const uint8_t* Corpo() const { return corpo_.get(); }
    uint8_t* Corpo() { return corpo_.get(); }
    int16_t Lunghezza() const { return lunghezza_; }
    int16_t Capacita() const { return capacita_; }
    // The delimiter's state (DelimitatoreTrama::Stato) and the bytes of the body arriving now
    // (0 outside a frame).
    int Stato() const { return delimitatore_.Stato(); }
    int16_t InArrivo() const { return delimitatore_.Stato() >= 2 ? delimitatore_.Lunghezza() : 0; }

private:
    void Collassa();

    std::unique_ptr<uint8_t[]> corpo_;
    int16_t capacita_;
    int16_t lunghezza_ = 0;
    DelimitatoreTrama delimitatore_;
};

}  // namespace orvix
