#include "arm/WiredLink.h"

namespace orvix {
WiredLink::~WiredLink() = default;
}  // namespace orvix
