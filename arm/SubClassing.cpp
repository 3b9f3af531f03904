#include "arm/SubClassing.h"

#include <cstring>

#include "arm/Module1Arm.h"

namespace orvix {

WindowProcFn PrevWndProc = nullptr;
std::string LinkOpenFailure;

intptr_t WindowProc(CommWindow* hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    if (uMsg == WM_COMM_BYTE && lParam != 0) {
        // The record and its byte live on the sending thread only while this message runs.
        CommByteRecord record;
        std::memcpy(&record, reinterpret_cast<const void*>(lParam), sizeof record);
        if (record.byte != nullptr) {
            const uint8_t ch = *record.byte;
            try {
                if (HasArmInterface())
                    ArmInterface().OnComm(ch);
            } catch (...) {
                // An error here would end the program; a byte the facade cannot take is dropped.
            }
        }
    }
    if (uMsg == WM_COMM_OPEN_FAILED && lParam != 0) {
        // The line lives on the library's side only while this message runs.
        try {
            LinkOpenFailure = reinterpret_cast<const char*>(lParam);
        } catch (...) {
            LinkOpenFailure.clear();  // no memory: the open is refused without its cause
        }
    }
    const WindowProcFn previous = PrevWndProc;
    return previous != nullptr ? previous(hWnd, uMsg, wParam, lParam) : 0;
}

}  // namespace orvix
