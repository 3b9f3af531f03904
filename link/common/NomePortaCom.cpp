/*
 * Maps between COM port numbers, their names and the device files for them. NomePortaCom builds a
 * name. DispositivoPortaCom parses a name back to its number through NumeroPorta, then picks a
 * path from the environment, from an existing link in the user's configuration folder, or from the
 * serial devices.
 */
#include "NomePortaCom.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace orvix {

std::string NomePortaCom(uint8_t porta)
{
    char nome[32];
    // Port 3 gives "COM3" and port 12 gives "\\.\COM12". The 32-byte buffer fits any uint8_t
    // number.
    std::snprintf(nome, sizeof nome, "%s%d", porta > 9 ? "\\\\.\\COM" : "COM", static_cast<int>(porta));
    return nome;
}

namespace {

// The port number of "COMn" or "\\.\COMn"; 0 when the name is no COM port.
unsigned long NumeroPorta(const std::string& nome)
{
    std::string resto = nome;
    if (resto.rfind("\\\\.\\", 0) == 0)
        resto.erase(0, 4);
    if (resto.size() < 4)
        return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(resto[i])) != "COM"[i])
            return 0;
    unsigned long numero = 0;
    for (size_t i = 3; i < resto.size(); ++i) {
        // The cap is checked before each multiply, so the number cannot overflow. "COM1a" gives 0,
        // and so does "COM1234567", because the check runs after 123456.
        if (!std::isdigit(static_cast<unsigned char>(resto[i])) || numero > 100000)
            return 0;
        numero = numero * 10 + static_cast<unsigned long>(resto[i] - '0');
    }
    return numero;
}

}  // namespace

std::string DispositivoPortaCom(const std::string& nome)
{
    const unsigned long numero = NumeroPorta(nome);
    if (numero == 0)
        return {};
    const std::string collegamento = "com" + std::to_string(numero);
    if (const char* cartella = std::getenv("ORVIX_DOSDEVICES"))
        return std::string(cartella) + "/" + collegamento;

    std::string configurazione;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        configurazione = xdg;
    else if (const char* home = std::getenv("HOME"))
        configurazione = std::string(home) + "/.config";
    if (!configurazione.empty()) {
        const std::string percorso = configurazione + "/Kelmo S.r.l./dosdevices/" + collegamento;
        struct stat info;
        // lstat also succeeds for a symbolic link whose target is missing, so the link path is
        // returned in that case too.
        if (lstat(percorso.c_str(), &info) == 0)
            return percorso;
    }
    // With no link found, COM1 maps to /dev/ttyS0 and COM12 maps to /dev/ttyS11.
    return "/dev/ttyS" + std::to_string(numero - 1);
}

}  // namespace orvix
