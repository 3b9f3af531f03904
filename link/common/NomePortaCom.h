// COM-port names and the devices that stand for them.
#pragma once

#include <cstdint>
#include <string>

namespace orvix {

// The name the links open for a port number: "COM" and the number up to port 9, "\\.\COM" and
// the number above it ("COM3", "\\.\COM12"). Port 0 is "COM0", which names no device.
std::string NomePortaCom(uint8_t porta);

// The device file for a COM-port name ("COM3", "\\.\COM12", letters in any case): the link
// com<n> in $ORVIX_DOSDEVICES when that variable is set (and only there); otherwise the link
// com<n> in ${XDG_CONFIG_HOME:-~/.config}/Kelmo S.r.l./dosdevices/ when it exists, else
// /dev/ttyS<n-1>. Empty when the name is no COM port or names port 0.
std::string DispositivoPortaCom(const std::string& nome);

}  // namespace orvix
