#include "arm/WirelessLink.h"

namespace orvix {
WirelessLink::~WirelessLink() = default;
}  // namespace orvix
