/*
 * Lets tests reach a CTuvik's private decoding settings, receiver and last-frame fields through a
 * reference. setDecoding chooses how frames are read, feed pushes bytes one at a time through
 * OnComm the way the driver receives them, and the getters read back the receiver's state and the
 * decoded values. The peer holds only a reference, so the driver must outlive it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "arm/CTuvik.h"
#include "kinematics/CMathModel.h"

namespace orvix {

// Reaches the Tuvik driver's receiver state and decoding settings from the tests.
struct CTuvikTestPeer {
    CTuvik& t;

    // Button 2's bit is fixed at 5 here; only its inversion is a parameter.
    void setDecoding(int16_t numCounters, uint8_t latchBit = 4, bool latchInverted = false,
                     bool button2Inverted = false, uint32_t button3Mask = 1, bool button3Inverted = false,
                     int16_t streamLatchCode = 7)
    {
        t.NumCounters_ = numCounters;
        t.LatchBit_ = latchBit;
        t.LatchInverted_ = latchInverted;
        t.Button2Bit_ = 5;
        t.Button2Inverted_ = button2Inverted;
        // The mask is stored as a signed 32-bit value, so a mask with bit 31 set reads back
        // negative.
        t.Button3Mask_ = static_cast<int32_t>(button3Mask);
        t.Button3Inverted_ = button3Inverted;
        t.StreamLatchCode_ = streamLatchCode;
    }
    void setStreamOn(bool on) { t.StreamOn_ = on; }
    // Each byte goes through OnComm on its own, as the receive path delivers it.
    void feed(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            t.OnComm(b);
    }

    CMathModel& model() const { return t.model(); }
    int16_t numCounters() const { return t.NumCounters_; }
    uint8_t latchBit() const { return t.LatchBit_; }
    bool latchInverted() const { return t.LatchInverted_; }
    bool button2Inverted() const { return t.Button2Inverted_; }
    int32_t button3Mask() const { return t.Button3Mask_; }
    bool button3Inverted() const { return t.Button3Inverted_; }

    // The receiver's state is cast to int16_t so that tests can compare it as a number.
    int16_t rxState() const { return static_cast<int16_t>(t.Rx_.Stato()); }
    int16_t rxLength() const { return t.Rx_.InArrivo(); }
    const uint8_t* rxBuffer() const { return t.Rx_.Corpo(); }
    const uint8_t* frameData() const { return t.FrameData_.data(); }
    // Collapses the first `length` bytes put in the receive buffer as a completed frame's body is
    // collapsed; returns the pairs collapsed.
    int16_t removeDleStuffing(const std::vector<uint8_t>& body, int16_t& length)
    {
        // At most Capacita bytes are copied, so a longer body is cut off; the collapse then works
        // on the caller's length.
        for (size_t i = 0; i < body.size() && i < static_cast<size_t>(t.Rx_.Capacita()); ++i)
            t.Rx_.Corpo()[i] = body[i];
        const int16_t pairs = CollassaDLE(t.Rx_.Corpo(), length);
        // length drops by the pairs collapsed: 6 bytes with one doubled pair give 5.
        length = static_cast<int16_t>(length - pairs);
        return pairs;
    }

    bool zeroFlag(int i) const { return t.ZeroFlags_[i]; }
    double counter(int k) const { return t.FrameCounters_[k]; }
    double latchedCounter(int k) const { return t.LatchedCounters_[k]; }
    bool latchPending() const { return t.LatchPending_; }
    bool streamPointPending() const { return t.StreamPointPending_; }
    // Also clears DataReceive_, which has no getter here.
    void clearPending() { t.LatchPending_ = t.StreamPointPending_ = t.DataReceive_ = false; }
    bool button1() const { return t.FrameButton1_; }
    bool button2() const { return t.FrameButton2_; }
    bool button3() const { return t.FrameButton3_; }
    double tempIn() const { return t.FrameTempIn_; }
    double tempOut() const { return t.FrameTempOut_; }
};

}  // namespace orvix
