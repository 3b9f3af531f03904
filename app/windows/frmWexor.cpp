/*
 * Builds and refreshes the Wexor test window. The constructor lays out title labels, value labels
 * and picture boxes in twip rectangles; texts_ gets value labels only at indices 1 to 3 and 5 to
 * 9, so slots 0 and 4 stay null and every loop over it checks for null. refreshDisplay takes one
 * poll's ArmReading for the coordinates, buttons, temperatures and axis bands, but asks the arm
 * itself for each joint's zero state. fieldTexts dumps every field as name=value lines. The
 * protected constructor lets another arm's window reuse the layout with its own name, X pattern
 * and menu.
 */
#include "windows/frmWexor.h"

#include <QLabel>

#include "arm/ArmReading.h"
#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "kit/PictureBox.h"
#include "kit/Twips.h"
#include "text/NumberText.h"

namespace orvix {

namespace {

constexpr int GreenLamp = 101;
constexpr int RedLamp = 102;
constexpr int ButtonPressed = 103;
constexpr int ButtonReleased = 104;

QString format(double value, const char* pattern) { return FixedNumber(value, pattern); }

}  // namespace

// Delegates with the Wexor name, the "#.000" X pattern and a default MenuLayout.
frmWexor::frmWexor(QWidget* parent) : frmWexor(QStringLiteral("Wexor"), "#.000", MenuLayout{}, parent) {}

frmWexor::frmWexor(const QString& model, const char* xPattern, const MenuLayout& menu, QWidget* parent)
    : MainWindowBase(model, menu, parent), xPattern_(xPattern)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QPixmap(QStringLiteral(":/pictures/wexor_background")));
    setPalette(palette);

    // Current point, latched point and temperatures.
    const char* const titles[] = {"", "CooX", "CooY", "CooZ", "", "LatchX", "LatchY", "LatchZ", "Temp IN", "Temp OUT"};
    // Row n sits at y = 240 + 480 (n - 1): 240, 720 and 1200 twips, with the temperature row below
    // at 1800. Titles n and n + 4 pair "CooX" with "LatchX"; titles 0 and 4 are empty and get no
    // label.
    for (int n = 1; n <= 3; ++n) {
        titleLabel(QLatin1String(titles[n]), twipsRect(240, 240 + 480 * (n - 1), 1080, 360));
        texts_[n] = valueLabel(twipsRect(1320, 240 + 480 * (n - 1), 1800, 360));
        titleLabel(QLatin1String(titles[n + 4]), twipsRect(3360, 240 + 480 * (n - 1), 1200, 360));
        texts_[n + 4] = valueLabel(twipsRect(4560, 240 + 480 * (n - 1), 1800, 360));
    }
    titleLabel(QLatin1String(titles[8]), twipsRect(240, 1800, 1320, 360));
    texts_[8] = valueLabel(twipsRect(1560, 1800, 1560, 360));
    titleLabel(QLatin1String(titles[9]), twipsRect(3360, 1800, 1560, 360));
    texts_[9] = valueLabel(twipsRect(4920, 1800, 1440, 360));
    for (int n = 1; n <= 9; ++n)
        if (texts_[n])
            texts_[n]->setObjectName(QStringLiteral("newText%1").arg(n));

    // The model.
    titleLabel(QStringLiteral("Arm"), twipsRect(7080, 240, 1800, 360))->setAlignment(Qt::AlignHCenter);
    titleLabel(model, twipsRect(7080, 600, 1800, 360))->setAlignment(Qt::AlignHCenter);

    // Arm buttons.
    const char* const buttonTitles[] = {"Latch Button", "Button 2", "Button 3"};
    for (int i = 0; i < 3; ++i) {
        // Columns sit at x = 240 + 2040 i (240, 2280, 4320), each button picture indented 360
        // twips inside its column.
        titleLabel(QLatin1String(buttonTitles[i]), twipsRect(240 + 2040 * i, 2520, 2040, 360));
        buttons_[i] = pictureBox(twipsRect(600 + 2040 * i, 2940, 510, 510), ButtonReleased);
        buttons_[i]->setObjectName(QStringLiteral("newShape%1").arg(i + 1));
    }

    // Zero references and axis bands of the six joints.
    titleLabel(QStringLiteral("AxisZeroing"), twipsRect(240, 3660, 2880, 360));
    titleLabel(QStringLiteral("Out of axis limit"), twipsRect(4440, 3660, 3000, 360));
    for (int i = 0; i < 6; ++i) {
        // Zero lamps start red and limit lamps green, and keep those bitmaps until the first
        // refresh.
        zeroLamps_[i] = pictureBox(twipsRect(240 + 480 * i, 4080, 375, 375), RedLamp);
        zeroLamps_[i]->setObjectName(QStringLiteral("newShape4_%1").arg(i));
        limitLamps_[i] = pictureBox(twipsRect(4440 + 480 * i, 4080, 375, 375), GreenLamp);
        limitLamps_[i]->setObjectName(QStringLiteral("newShape5_%1").arg(i));
    }
    // Inside a constructor the virtual call resolves to frmWexor::loadedSize, not to a derived
    // class's override.
    setFixedSize(loadedSize());
}

QLabel* frmWexor::newText(int n) const
{
    // Index 0, 4 or anything outside 1 to 9 raises OutOfRange, as the slots 0 and 4 are null.
    if (n < 1 || n > 9 || !texts_[n])
        throw RunTimeError(err::OutOfRange);
    return texts_[n];
}

QSize frmWexor::loadedSize() const
{
    // 9375 by 5235 twips with the border and the caption.
    return QSize(twips(9375) - 6, twips(5235) - 26);
}

void frmWexor::ClearDisplay()
{
    // Only the value labels are cleared; buttons and lamps keep their last bitmaps.
    for (QLabel* text : texts_)
        if (text)
            text->clear();
}

void frmWexor::refreshDisplay(int16_t codPoint, const ArmReading& reading)
{
    // The latched fields change only on a poll that reports a latched point; otherwise they keep
    // the last latched one.
    if (codPoint == CodPointLatched) {
        // Only X uses the model's pattern; Y and Z always use "#0.000".
        texts_[5]->setText(format(reading.CooX(1), xPattern_));
        texts_[6]->setText(format(reading.CooY(1), "#0.000"));
        texts_[7]->setText(format(reading.CooZ(1), "#0.000"));
    }
    texts_[1]->setText(format(reading.CooX(1), xPattern_));
    texts_[2]->setText(format(reading.CooY(1), "#0.000"));
    texts_[3]->setText(format(reading.CooZ(1), "#0.000"));
    buttons_[0]->setBitmap(reading.Button1() ? ButtonPressed : ButtonReleased);
    buttons_[1]->setBitmap(reading.Button2() ? ButtonPressed : ButtonReleased);
    buttons_[2]->setBitmap(reading.Button3() ? ButtonPressed : ButtonReleased);
    // The zero references are no part of the reading: on the Wexor each is an exchange with the
    // arm, asked only while the window shows them.
    clsKelmoInterface& arm = ArmInterface();
    for (int16_t joint = 1; joint <= 6; ++joint) {
        // Starts false, so a joint whose state the call does not set shows the red lamp.
        bool state = false;
        arm.IsZeroedAxis(joint, state);
        zeroLamps_[joint - 1]->setBitmap(state ? GreenLamp : RedLamp);
    }
    texts_[8]->setText(format(reading.TempIn(), "#00.0"));
    texts_[9]->setText(format(reading.TempOut(), "#00.0"));
    for (int16_t joint = 1; joint <= 6; ++joint) {
        // A band state of 0 turns the lamp green, 1 or 2 red; any other value leaves its bitmap as
        // it was.
        const int16_t s = reading.OutOfRange(joint);
        if (s == 0)
            limitLamps_[joint - 1]->setBitmap(GreenLamp);
        else if (s == 1 || s == 2)
            limitLamps_[joint - 1]->setBitmap(RedLamp);
    }
}

// The lines read like "newText1=12.345", then each picture's bitmap number, and end with
// "size=WxH".
QStringList frmWexor::fieldTexts() const
{
    QStringList lines;
    for (int n = 1; n <= 9; ++n)
        if (texts_[n])
            lines << QStringLiteral("newText%1=%2").arg(n).arg(texts_[n]->text());
    for (int i = 0; i < 3; ++i)
        lines << QStringLiteral("newShape%1=%2").arg(i + 1).arg(buttons_[i]->bitmap());
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("newShape4(%1)=%2").arg(i).arg(zeroLamps_[i]->bitmap());
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("newShape5(%1)=%2").arg(i).arg(limitLamps_[i]->bitmap());
    lines << QStringLiteral("size=%1x%2").arg(width()).arg(height());
    return lines;
}

}  // namespace orvix
