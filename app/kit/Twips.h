#pragma once

#include <QRect>

namespace orvix {

// Places and sizes of windows and controls are given in twips: 15 twips make one pixel.
constexpr int twips(int value) { return value / 15; }
inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

}  // namespace orvix
