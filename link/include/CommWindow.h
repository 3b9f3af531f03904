/* The binary interface between the link libraries and the program's windows.
   The wireless link library hands every received byte to a window as WM_COMM_BYTE; lParam is the
   address of a CommByteRecord. The bytes of one read go in one `sendSeveral` when the window has
   it, else with one `send` each.
   When its port does not open, the wireless link library's ApriSeriale sends WM_COMM_OPEN_FAILED
   to the window it was given before it gives 0; lParam is the address of one line of text
   (NUL-terminated) that names the port, its device and why, valid only while the message is
   handled. */
#ifndef ORVIX_LINK_COMMWINDOW_H
#define ORVIX_LINK_COMMWINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WM_COMM_BYTE 0x4F1u
#define WM_COMM_OPEN_FAILED 0x4F2u
typedef struct CommWindow CommWindow;
typedef struct CommMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} CommMessage;
typedef intptr_t (*WindowProcFn)(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
struct CommWindow {
    /* Runs `proc` with the message on the window's own thread; returns its result once it has run.
       Callable from any thread. */
    intptr_t (*send)(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    /* Called on the window's own thread: handles the messages that other threads are sending now. */
    void (*deliverSent)(CommWindow* window);
    /* Modal message box (text, caption, icon flags); NULL means: write it on standard error. */
    void (*messageBox)(CommWindow* window, const char* text, const char* caption, uint32_t flags);
    WindowProcFn proc; /* the window's current procedure */
    void* owner;       /* the host's own data */
    /* Runs `proc` with each of the `count` messages, first to last, on the window's own thread, in
       one hand-over; returns once all have run. Callable from any thread. NULL: the host has no
       such member, and each message goes with `send`. */
    void (*sendSeveral)(CommWindow* window, const CommMessage* messages, uint32_t count);
};
typedef struct CommByteRecord {
    uint32_t reserved;
    uint32_t count;
    const uint8_t* byte;
} CommByteRecord;

#ifdef __cplusplus
}
#endif

#endif
