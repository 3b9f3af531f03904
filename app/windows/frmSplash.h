#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace orvix {

class PictureBox;

// The start-up's splash window: the product picture with the maker's address block, the
// program's version and two picture buttons. The start-up shows it, waits in AspettaTimer until
// the 3000 ms timer fires or the exit picture is clicked, and closes it once the main window is
// loaded.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    // Lets pending events run, without pause, until the wait is over (or a signal ends the
    // program: endSignalReceived); then sets `setup` to true when the setup picture was clicked
    // (otherwise `setup` keeps its value).
    void AspettaTimer(bool& setup);

    bool SplashDone() const { return splashDone_; }
    bool SetupClicked() const { return setupClicked_; }

    PictureBox* picEsci() const { return picEsci_; }
    PictureBox* picSetup() const { return picSetup_; }
    QLabel* lblVersion() const { return lblVersion_; }
    QTimer& Timer1() { return timer1_; }

    // "Version " and the program's major, minor and revision numbers.
    static QString versionText();

private:
    void picEsci_Click();
    void picSetup_Click();
    void Timer1_Timer();

    PictureBox* picEsci_;
    PictureBox* picSetup_;
    QLabel* lblVersion_;
    QTimer timer1_;
    bool splashDone_ = false;
    bool setupClicked_ = false;
};

}  // namespace orvix
