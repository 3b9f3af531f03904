// Loads a link library from the build's bin folder, as the program does, and binds its exports.
#pragma once

#include "CommWindow.h"

#include <string>

namespace orvix::test {

class LinkLibrary {
public:
    // `file` is "VantuComm.so" or "VantuWiFiComm.so"; the library stays loaded for the process.
    explicit LinkLibrary(const std::string& file);
    static std::string path(const std::string& file);
    void* symbol(const char* name) const;
    template <typename Function>
    Function bind(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* handle_;
};

// One open of a table of opens: port and baud rate, and whether the open succeeds.
struct OpenCase {
    int16_t port;
    int32_t baud;
    bool opens;
};

// The wired library's exports.
struct VantuComm {
    using Open = int32_t (*)(CommWindow*, int16_t, int32_t);
    using Close = int32_t (*)(CommWindow*);
    using Exchange = int16_t (*)(uint8_t*, int16_t*);
    LinkLibrary library{"VantuComm.so"};
    Open ApriSeriale = library.bind<Open>("ApriSeriale");
    Close ChiudiSeriale = library.bind<Close>("ChiudiSeriale");
    Exchange Trasmetti_Ricevi = library.bind<Exchange>("Trasmetti_Ricevi");
};

// The wireless library's exports.
struct VantuWiFiComm {
    using Open = int16_t (*)(CommWindow*, int16_t, int32_t);
    using Close = int32_t (*)(CommWindow*);
    using Command = int32_t (*)(uint8_t, uint8_t);
    LinkLibrary library{"VantuWiFiComm.so"};
    Open ApriSeriale = library.bind<Open>("ApriSeriale");
    Close ChiudiSeriale = library.bind<Close>("ChiudiSeriale");
    Command WiFi = library.bind<Command>("WiFi");
};

}  // namespace orvix::test
