/*
 * The shared look of the probe dialogs, and the conversion between a box's text and a double, both
 * using the system's decimal separator.
 */
#include "probes/ProbeDialogs.h"

#include <QPalette>
#include <QRegularExpression>
#include <QWidget>

#include "kit/ModalForm.h"
#include "text/NumberText.h"

namespace orvix {

QFont probeDialogFont() { return ModalForm::verdana(8.25); }

void setProbeDialogBackground(QWidget& dialog)
{
    dialog.setAutoFillBackground(true);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    dialog.setPalette(palette);
}

std::optional<double> readBoxNumber(const QString& text)
{
    // Accepts "3", "3.", ".5" and "-1.5e3"; rejects "1e", a lone sign and a lone point.
    static const QRegularExpression plain(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString separator = DecimalSeparator();
    QString number = text.trimmed();
    if (separator != QLatin1String(".")) {
        // With a comma separator "1.5" is refused rather than read as 1.5, and "1,5" becomes "1.5"
        // before matching.
        if (number.contains(QLatin1Char('.')))
            return std::nullopt;
        number.replace(separator, QLatin1String("."));
    }
    if (!plain.match(number).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);  // QString reads with "." whatever the locale
    if (!ok)
        return std::nullopt;
    return value;
}

QString boxNumber(double value) { return GeneralNumber(value); }

}  // namespace orvix
