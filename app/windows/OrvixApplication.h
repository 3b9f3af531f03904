#pragma once

#include <QApplication>

namespace orvix {

// The program's application object: an error that escapes any event handler ends the program with
// its message box. The program ends when its main window unloads, not when its last window closes.
class OrvixApplication : public QApplication {
    Q_OBJECT
public:
    OrvixApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace orvix
