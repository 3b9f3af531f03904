#pragma once

#include <cstdint>
#include <vector>

#include "arm/CTuvik.h"
#include "kinematics/CMathModel.h"

namespace orvix {

// Reaches the Tuvik driver's receiver state and decoding settings from the tests.
struct CTuvikTestPeer {
    CTuvik& t;

    void setDecoding(int16_t numCounters, uint8_t latchBit = 4, bool latchInverted = false,
                     bool button2Inverted = false, uint32_t button3Mask = 1,
                     bool button3Inverted = false, int16_t streamLatchCode = 7)
    {
        t.NumCounters_ = numCounters;
        t.LatchBit_ = latchBit;
        t.LatchInverted_ = latchInverted;
        t.Button2Bit_ = 5;
        t.Button2Inverted_ = button2Inverted;
        t.Button3Mask_ = static_cast<int32_t>(button3Mask);
        t.Button3Inverted_ = button3Inverted;
        t.StreamLatchCode = streamLatchCode;
    }
    void setStreamOn(bool on) { t.StreamOn = on; }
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

    int16_t rxState() const { return static_cast<int16_t>(t.Rx.Stato()); }
    int16_t rxLength() const { return t.Rx.InArrivo(); }
    const uint8_t* rxBuffer() const { return t.Rx.Corpo(); }
    const uint8_t* frameData() const { return t.FrameData.data(); }
    // Collapses the first `length` bytes put in the receive buffer as a completed frame's body is
    // collapsed; returns the pairs collapsed.
    int16_t removeDleStuffing(const std::vector<uint8_t>& body, int16_t& length)
    {
        for (size_t i = 0; i < body.size() && i < static_cast<size_t>(t.Rx.Capacita()); ++i)
            t.Rx.Corpo()[i] = body[i];
        const int16_t pairs = CollassaDLE(t.Rx.Corpo(), length);
        length = static_cast<int16_t>(length - pairs);
        return pairs;
    }

    bool zeroFlag(int i) const { return t.ZeroFlags[i]; }
    double counter(int k) const { return t.FrameCounters[k]; }
    double latchedCounter(int k) const { return t.LatchedCounters[k]; }
    bool latchPending() const { return t.LatchPending; }
    bool streamPointPending() const { return t.StreamPointPending; }
    void clearPending() { t.LatchPending = t.StreamPointPending = t.DataReceive_ = false; }
    bool button1() const { return t.FrameButton1; }
    bool button2() const { return t.FrameButton2; }
    bool button3() const { return t.FrameButton3; }
    double tempIn() const { return t.FrameTempIn; }
    double tempOut() const { return t.FrameTempOut; }
};

}  // namespace orvix
