#pragma once

#include <QFont>
#include <QString>

#include <optional>

class QWidget;

namespace orvix {

// What the probe dialogs share.

// Verdana 8.25, the dialogs' font.
QFont probeDialogFont();
// The dialogs' grey background (192, 192, 192).
void setProbeDialogBackground(QWidget& dialog);

// A number typed into a box, read with the system's decimal separator: blanks around it, an
// optional sign, digits with one decimal separator, an optional exponent. Empty for any other text
// (the empty text included).
std::optional<double> readBoxNumber(const QString& text);
// A number as a box shows it: the general number format with the system's decimal separator.
QString boxNumber(double value);

}  // namespace orvix
