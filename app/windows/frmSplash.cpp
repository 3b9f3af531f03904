/*
 * Builds the start-up splash window: a frameless, fixed-size grey dialog with the product picture
 * stretched over it, a logo, fixed text labels, the version in the top right and two picture
 * buttons. The constructor resets both flags and starts a precise 3000 ms timer. The timer's
 * timeout or a click on the exit picture sets splashDone_, which ends the event-pumping loop in
 * AspettaTimer. A click on the setup picture only records setupClicked_, which AspettaTimer hands
 * back through its out parameter once the wait ends; a later exit click withdraws it.
 */
#include "windows/frmSplash.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScreen>

#include "common/OrvixVersion.h"
#include "kit/PictureBox.h"
#include "kit/Twips.h"
#include "windows/EndSignals.h"

namespace orvix {

namespace {

constexpr int ExitPressedBitmap = 105;
constexpr int ButtonBitmap = 106;
constexpr int WaitMilliseconds = 3000;
// Pixels between the window's edges and the texts near them.
constexpr int Margin = 16;

// Creates a transparent-background Verdana label with the given size, weight and text colour.
// adjustSize runs last so that width() and height() already match the font, because callers use
// them to place or size the label.
QLabel* textLabel(QWidget* parent, const QString& text, double points, bool bold, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->adjustSize();
    return label;
}

}  // namespace

frmSplash::frmSplash(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::Tool)
{
    registerResources();
    setWindowTitle(QStringLiteral("Orvix"));
    setFixedSize(twips(14160), twips(4710));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(palette);

    auto* product = new QLabel(this);
    product->setPixmap(QPixmap(QStringLiteral(":/pictures/splash")));
    // Covers the whole client area and is created first, so every later child widget is stacked
    // above it.
    product->setGeometry(rect());
    product->setScaledContents(true);

    auto* picLogo = new QLabel(this);
    picLogo->setObjectName(QStringLiteral("picLogo"));
    picLogo->setPixmap(QPixmap(QStringLiteral(":/pictures/logo")));
    picLogo->adjustSize();
    picLogo->move(Margin, 14);

    const QColor black(0, 0, 0);
    const QColor darkBlue(0, 0, 0x80);
    auto* company = textLabel(this, QStringLiteral("Kelmo S.r.l."), 12, true, darkBlue);
    company->setGeometry(424, 126, 500, company->height());
    company->setAlignment(Qt::AlignHCenter);
    auto* address = textLabel(this,
                              QStringLiteral("Via delle Officine 14 - 40100 Bologna - Italy\n"
                                             "Tel. +39 051 0000000 - Fax +39 051 0000001\n"
                                             "www.kelmo.example - info@kelmo.example"),
                              8.25, false, black);
    address->setGeometry(424, 152, 500, address->height());
    address->setAlignment(Qt::AlignHCenter);
    auto* lines = textLabel(this, QStringLiteral("Portable measuring arms - Digitising software"), 8.25, false, black);
    lines->setGeometry(424, 206, 500, lines->height());
    lines->setAlignment(Qt::AlignHCenter);

    auto* platform = textLabel(this, QStringLiteral("Platform:"), 8.25, true, black);
    platform->move(Margin, 288);
    auto* win32 = textLabel(this, QStringLiteral("Win32"), 8.25, true, black);
    // Starts after the measured width of the "Platform:" label plus a 6-pixel gap, so the two
    // words never overlap whatever the font renders.
    win32->move(Margin + platform->width() + 6, 288);

    lblVersion_ = textLabel(this, QString(), 12, true, black);
    lblVersion_->setAlignment(Qt::AlignRight);

    auto* setupLabel = textLabel(this, QStringLiteral("Kelmo setup"), 12, true, black);
    setupLabel->setWordWrap(true);
    // The width runs up to the setup picture's left edge at 10920 twips, so the wrapped text ends
    // where the picture begins; the height leaves room for two lines.
    setupLabel->setGeometry(twips(9840), twips(3840), twips(10920 - 9840), 2 * setupLabel->height());
    auto* exitLabel = textLabel(this, QStringLiteral("Exit"), 12, true, black);
    exitLabel->move(twips(12120), twips(3960));

    picSetup_ = new PictureBox(this);
    picSetup_->setGeometry(twipsRect(10920, 3600, 855, 840));
    picEsci_ = new PictureBox(this);
    picEsci_->setGeometry(twipsRect(12960, 3600, 855, 840));
    connect(picEsci_, &PictureBox::clicked, this, &frmSplash::picEsci_Click);
    connect(picSetup_, &PictureBox::clicked, this, &frmSplash::picSetup_Click);

    timer1_.setTimerType(Qt::PreciseTimer);
    timer1_.setInterval(WaitMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    // Load.
    picEsci_->setBitmap(ButtonBitmap);
    picSetup_->setBitmap(ButtonBitmap);
    lblVersion_->setText(versionText());
    lblVersion_->adjustSize();
    // In the top right-hand corner, clear of the picture buttons and their labels below.
    lblVersion_->move(width() - Margin - lblVersion_->width(), Margin);
    // Both flags start false before the timer starts, so the wait can end only through the timer
    // or the exit picture.
    splashDone_ = false;
    setupClicked_ = false;
    timer1_.start();

    // Centred on the screen.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

QString frmSplash::versionText()
{
    // With major 2, minor 5 and revision 13 this gives "Version 2.5.13".
    return QStringLiteral("Version %1.%2.%3").arg(VersionMajor).arg(VersionMinor).arg(VersionRevision);
}

void frmSplash::AspettaTimer(bool& setup)
{
    // A signal that ends the program ends the wait too.
    while (!splashDone_ && !endSignalReceived())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // `setup` is only ever set to true here, never false: a caller's true stays true even after
    // the exit picture withdrew the setup click.
    if (setupClicked_)
        setup = true;
}

void frmSplash::picEsci_Click()
{
    picEsci_->setBitmap(ExitPressedBitmap);
    // Ends the wait at once and withdraws any earlier setup click, so AspettaTimer leaves `setup`
    // unchanged.
    splashDone_ = true;
    setupClicked_ = false;
}

void frmSplash::picSetup_Click()
{
    picSetup_->setBitmap(ExitPressedBitmap);
    // Does not set splashDone_: the wait still lasts until the timer fires or the exit picture is
    // clicked.
    setupClicked_ = true;
}

// Only sets the flag; the timer keeps running, and later timeouts set the same flag again.
void frmSplash::Timer1_Timer() { splashDone_ = true; }

}  // namespace orvix
