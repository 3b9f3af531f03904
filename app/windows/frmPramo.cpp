/*
 * Builds the Pramo model's window: a sizable form laid out in twips with coordinate fields, button
 * lamps and axis-zero lamps, and a popup menu that adds Epsilon and probe-end choices. The
 * constructor sets a 100 ms tick without server events, and a poll that also passes the chosen
 * Epsilon letter and the active probe's point offsets. Each successful tick reaches
 * refreshDisplay, which writes the coordinates of the chosen probe end, colours the lamps and asks
 * the arm for each joint's zero state. fieldTexts reads the same controls back as name=value
 * lines.
 */
#include "windows/frmPramo.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "arm/ArmReading.h"
#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "kit/Shape.h"
#include "kit/Twips.h"
#include "probes/ActiveProbe.h"
#include "text/NumberText.h"

namespace orvix {

namespace {

constexpr int TickMilliseconds = 100;

const QColor Green(0x00, 0xFF, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

QString format(double value) { return FixedNumber(value, "#0.00"); }

QFont arial(bool bold)
{
    QFont font(QStringLiteral("Arial"), 12);
    font.setBold(bold);
    return font;
}

QLabel* title(const QString& text, QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setFont(arial(true));
    label->setGeometry(place);
    return label;
}

QLineEdit* valueBox(QWidget* parent, const QRect& place)
{
    // Starts with a placeholder text until the first tick or ClearDisplay replaces it.
    auto* box = new QLineEdit(QStringLiteral("-9999.999"), parent);
    box->setFont(arial(false));
    box->setAlignment(Qt::AlignCenter);
    box->setReadOnly(true);
    box->setGeometry(place);
    return box;
}

Shape* lamp(QWidget* parent, const QRect& place, const QString& name)
{
    auto* shape = new Shape(parent);
    shape->setGeometry(place);
    shape->setObjectName(name);
    return shape;
}

// Only exact matches of the two lamp colours get a name; any other fill reads as "other".
const char* colourName(const QColor& colour) { return colour == Green ? "green" : colour == Red ? "red" : "other"; }

}  // namespace

frmPramo::frmPramo(QWidget* parent) : MainWindowBase(QStringLiteral("Pramo"), pramoMenu(), parent)
{
    setWindowTitle(QStringLiteral("Test Pramo"));
    // A 100 ms tick; no mouse mode and none of the server's events.
    ArmSession::Model model;
    model.tickMilliseconds = TickMilliseconds;
    model.takesServerEvents = false;
    session().configure(std::move(model));
    // Replaces the base poll so each tick also carries the Epsilon letter and the point offsets of
    // the active probe.
    setPoll([this](int16_t& codPoint) { return pollWithProbeEnds(codPoint); });
    setSizable(true);
    // A sizable window: drop the fixed-size look of the other main windows.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    // Frame of the points (the temperature boxes are not shown: the arm has no temperatures).
    auto* points = new QGroupBox(this);
    points->setGeometry(twipsRect(120, 60, 5400, 2160));
    // Indexed by field number: entries 0 and 4 are unused, 1–3 and 5–7 pair a live coordinate with
    // its latched copy (n and n+4), and 8 and 9 are the temperatures.
    const char* const titles[] = {"", "CooX", "CooY", "CooZ", "", "LatchX", "LatchY", "LatchZ", "Temp_IN", "Temp_OUT"};
    for (int n = 1; n <= 3; ++n) {
        // Rows are 600 twips apart: n = 2 gives top 840, with its title 30 twips lower at 870.
        const int top = 240 + 600 * (n - 1);
        title(QLatin1String(titles[n]), points, twipsRect(120, top + 30, 960, 360));
        texts_[n] = valueBox(points, twipsRect(1020, top, 1560, 420));
        title(QLatin1String(titles[n + 4]), points, twipsRect(2700, top + 30, 1080, 360));
        texts_[n + 4] = valueBox(points, twipsRect(3720, top, 1560, 420));
    }
    for (int n = 8; n <= 9; ++n) {
        // The two temperature boxes sit side by side: n = 8 at left 120, n = 9 at 2700.
        const int left = 120 + 2580 * (n - 8);
        title(QLatin1String(titles[n]), points, twipsRect(left, 2040, 1080, 360))->hide();
        texts_[n] = valueBox(points, twipsRect(left + 1080, 2040, 1440, 420));
        texts_[n]->hide();
    }
    // Slots without a box are skipped, so field 4 gets no name.
    for (int n = 1; n <= 9; ++n)
        if (texts_[n])
            texts_[n]->setObjectName(QStringLiteral("Text%1").arg(n));

    // Frame of the buttons and the zero references.
    auto* lamps = new QGroupBox(this);
    lamps->setGeometry(twipsRect(5640, 60, 3240, 3120));
    const char* const buttonTitles[] = {"Latch button", "Button 2", "Button 3"};
    for (int i = 0; i < 3; ++i) {
        const int top = 240 + 480 * i;
        title(QLatin1String(buttonTitles[i]), lamps, twipsRect(120, top, 1920, 360));
        buttons_[i] = lamp(lamps, twipsRect(2280, top, 375, 375), QStringLiteral("Shape%1").arg(i + 1));
    }
    title(QStringLiteral("Axis zeroing"), lamps, twipsRect(120, 1740, 2880, 360));
    auto* limitTitle = title(QStringLiteral("Out of axis limit"), lamps, twipsRect(120, 2640, 2880, 360));
    limitTitle->hide();
    for (int i = 0; i < 6; ++i) {
        // Lamps step 480 twips to the right: i = 2 sits at 1080.
        zeroLamps_[i] = lamp(lamps, twipsRect(120 + 480 * i, 2160, 375, 375), QStringLiteral("Shape4_%1").arg(i));
        limitLamps_[i] = lamp(lamps, twipsRect(120 + 480 * i, 3000, 375, 375), QStringLiteral("Shape5_%1").arg(i));
        limitLamps_[i]->hide();
    }
    // The arm has five joints: the sixth lamp stays out of sight.
    zeroLamps_[5]->hide();

    // The mark stands on the mounting that the window uses: "0°" with the letter "A".
    checkEpsilon(menuItem(QStringLiteral("mnu0")), QStringLiteral("A"));
    checkEnd(false);
    resize(twips(9000), twips(3870));
}

MainWindowBase::MenuLayout frmPramo::pramoMenu()
{
    MenuLayout menu;
    menu.modelItems = [](MainWindowBase& window, QMenu& popup) {
        // The cast relies on this layout being used only for a frmPramo.
        auto& pramo = static_cast<frmPramo&>(window);
        window.addMenuSeparator(popup, "mnuSep1");
        struct Choice {
            const char* name;
            QString caption;
            void (frmPramo::*routine)();
        };
        // A submenu of checkable choices, named for menuItem() as its menu and its item.
        auto choices = [&](const char* name, const QString& caption, std::initializer_list<Choice> items) {
            QMenu* submenu = popup.addMenu(caption);
            submenu->setObjectName(QLatin1String(name));
            submenu->menuAction()->setObjectName(QLatin1String(name));
            for (const Choice& c : items)
                window.addMenuItem(*submenu, c.name, c.caption, [&pramo, r = c.routine] { (pramo.*r)(); })
                    ->setCheckable(true);
        };
        choices("mnuEpsilon", QStringLiteral("Select Epsilon"),
                {{"mnu90", QStringLiteral("90°"), &frmPramo::mnu90_Click},
                 {"mnu45", QStringLiteral("45°"), &frmPramo::mnu45_Click},
                 {"mnu0", QStringLiteral("0°"), &frmPramo::mnu0_Click}});
        choices("mnuSelectEndOfProbe", QStringLiteral("Select end of probe"),
                {{"mnuEndSphere", QStringLiteral("Sphere"), &frmPramo::mnuEndSphere_Click},
                 {"mnuEndPoint", QStringLiteral("Point"), &frmPramo::mnuEndPoint_Click}});
    };
    // The Pramo menu uses other names for the shared items and has neither the calibration item
    // nor the stream items.
    menu.probeSeparator = "mnuSep3";
    menu.probeSettings = "mnuProbe";
    menu.calibrateItem = false;
    menu.streamItems = false;
    menu.exitSeparator = "mnuSep2";
    return menu;
}

void frmPramo::checkEpsilon(QAction* item, const QString& letter)
{
    for (const char* name : {"mnu90", "mnu45", "mnu0"}) {
        QAction* each = menuItem(QLatin1String(name));
        // Checks only the matching item, so the three behave as one exclusive group; an item not
        // among them unchecks all three.
        each->setChecked(each == item);
    }
    epsilonLetter_ = letter;
}

void frmPramo::checkEnd(bool pointEnd)
{
    menuItem(QStringLiteral("mnuEndPoint"))->setChecked(pointEnd);
    menuItem(QStringLiteral("mnuEndSphere"))->setChecked(!pointEnd);
    pointEnd_ = pointEnd;
}

// Letters by mounting: 0° gives A, 45° B, 90° C; the letter is what the poll sends.
void frmPramo::mnu0_Click() { checkEpsilon(menuItem(QStringLiteral("mnu0")), QStringLiteral("A")); }
void frmPramo::mnu45_Click() { checkEpsilon(menuItem(QStringLiteral("mnu45")), QStringLiteral("B")); }
void frmPramo::mnu90_Click() { checkEpsilon(menuItem(QStringLiteral("mnu90")), QStringLiteral("C")); }
void frmPramo::mnuEndSphere_Click() { checkEnd(false); }
void frmPramo::mnuEndPoint_Click() { checkEnd(true); }

QLineEdit* frmPramo::Text(int n) const
{
    // Field 4 and any number outside 1–9 raise OutOfRange, while the hidden temperature boxes 8
    // and 9 are still returned.
    if (n < 1 || n > 9 || !texts_[n])
        throw RunTimeError(err::OutOfRange);
    return texts_[n];
}

Shape* frmPramo::ButtonShape(int n) const
{
    if (n < 1 || n > 3)
        throw RunTimeError(err::OutOfRange);
    // Buttons are numbered 1–3 while the lamp arrays count from 0.
    return buttons_[n - 1];
}

Shape* frmPramo::Shape4(int i) const
{
    // Index 5, the hidden sixth lamp, is still returned.
    if (i < 0 || i > 5)
        throw RunTimeError(err::OutOfRange);
    return zeroLamps_[i];
}

Shape* frmPramo::Shape5(int i) const
{
    if (i < 0 || i > 5)
        throw RunTimeError(err::OutOfRange);
    return limitLamps_[i];
}

QSize frmPramo::loadedSize() const
{
    // 3870 twips with the border and the caption, counted as the other main windows count theirs.
    return QSize(width(), twips(3870) - 26);
}

void frmPramo::ClearDisplay()
{
    // Clears the hidden temperature boxes too and skips the empty slots.
    for (QLineEdit* text : texts_)
        if (text)
            text->clear();
}

double frmPramo::ActiveProbeXP() const { return ActiveProbe::instance().XP(); }
double frmPramo::ActiveProbeYP() const { return ActiveProbe::instance().YP(); }
double frmPramo::ActiveProbeZP() const { return ActiveProbe::instance().ZP(); }

int16_t frmPramo::pollWithProbeEnds(int16_t& codPoint)
{
    // Passes the sphere offsets and radius, the Epsilon letter, then the point offsets, in this
    // order.
    return ArmInterface().UpdateProperties(codPoint, ActiveProbeX(), ActiveProbeY(), ActiveProbeZ(), ActiveProbeR(),
                                           epsilonLetter_.toStdString(), ActiveProbeXP(), ActiveProbeYP(),
                                           ActiveProbeZP());
}

void frmPramo::refreshDisplay(int16_t codPoint, const ArmReading& reading)
{
    // End index into the reading: 1 for the sphere, 2 for the point end.
    const int16_t k = pointEnd_ ? 2 : 1;
    // A latched point also freezes its coordinates in fields 5–7; fields 1–3 follow every tick.
    if (codPoint == CodPointLatched) {
        texts_[5]->setText(format(reading.CooX(k)));
        texts_[6]->setText(format(reading.CooY(k)));
        texts_[7]->setText(format(reading.CooZ(k)));
    }
    texts_[1]->setText(format(reading.CooX(k)));
    texts_[2]->setText(format(reading.CooY(k)));
    texts_[3]->setText(format(reading.CooZ(k)));
    buttons_[0]->setFillColor(reading.Button1() ? Green : Red);
    buttons_[1]->setFillColor(reading.Button2() ? Green : Red);
    buttons_[2]->setFillColor(reading.Button3() ? Green : Red);
    // Five joints, whose zero references are asked of the arm (an exchange each); the arm has no
    // temperatures.
    clsKelmoInterface& arm = ArmInterface();
    // Joints count from 1 and lamps from 0, so joint 1 colours zeroLamps_[0]; a state left false
    // reads as red.
    for (int16_t joint = 1; joint <= 5; ++joint) {
        bool state = false;
        arm.IsZeroedAxis(joint, state);
        zeroLamps_[joint - 1]->setFillColor(state ? Green : Red);
    }
}

QStringList frmPramo::fieldTexts() const
{
    QStringList lines;
    // Field 4 and the hidden temperature boxes are left out, as is the sixth zero lamp.
    for (int n : {1, 2, 3, 5, 6, 7})
        lines << QStringLiteral("Text%1=%2").arg(n).arg(texts_[n]->text());
    for (int i = 0; i < 3; ++i)
        lines << QStringLiteral("Shape%1=%2").arg(i + 1).arg(QLatin1String(colourName(buttons_[i]->FillColor())));
    for (int i = 0; i < 5; ++i)
        lines << QStringLiteral("Shape4(%1)=%2").arg(i).arg(QLatin1String(colourName(zeroLamps_[i]->FillColor())));
    lines << QStringLiteral("Epsilon=%1").arg(epsilonLetter_);
    lines << QStringLiteral("PointEnd=%1").arg(pointEnd_ ? 1 : 0);
    return lines;
}

}  // namespace orvix
