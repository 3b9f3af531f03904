#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QSystemTrayIcon;

namespace orvix {

// The program's icon in the notification area, kept for an owner window: tip and icon tell the
// arm's state, balloons report connecting, disconnecting and link failures. A left click restores
// a minimised owner and brings it forward, a right click opens the owner's popup menu, and a
// minimised owner hides behind the icon. Tip, icon file and last balloon are kept as state.
class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // Mouse messages of the icon.
    static constexpr int WM_LBUTTONUP = 514;
    static constexpr int WM_RBUTTONUP = 517;
    // Balloon icons.
    static constexpr int32_t NIIF_INFO = 1;
    static constexpr int32_t NIIF_WARNING = 2;
    static constexpr int32_t NIIF_ERROR = 3;
    // Lengths of the tip, the balloon title and the balloon text.
    static constexpr int MaxTipLength = 127;
    static constexpr int MaxBalloonTitleLength = 63;
    static constexpr int MaxBalloonTextLength = 255;

    struct Balloon {
        QString title;
        QString text;
        int32_t icon = 0;
    };

    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;

    // The owner window; set it before CreateIcon.
    QWidget* SpecFrm() const;
    void setSpecFrm(QWidget* owner);

    // Adds the icon with its tip, the picture of iconFile and optionally the owner's popup menu,
    // and remembers the owner's window state. A missing or unreadable picture raises RunTimeError
    // 53 before anything else happens; without an owner nothing is added.
    void CreateIcon(const QString& ToolTipText, const QString& iconFile, QMenu* Menu = nullptr);
    // Changes tip and picture; a picture that cannot be loaded raises RunTimeError 53 naming its
    // file and changes nothing.
    void ModifyIcon(const QString& ToolTipText, const QString& iconFile);
    // Changes the tip alone.
    void ModifyTip(const QString& ToolTipText);
    // Shows a balloon (icon 1 information, 2 warning, 3 error); tip and picture stay. For the
    // end-to-end tests, each balloon is also a line of the file that ORVIX_BALLOON_FILE names
    // (as message boxes in ORVIX_MSGBOX_FILE).
    void ViewBalloon(const QString& Titolo, const QString& Testo, int32_t Icona);
    // Removes the icon; removing it again is harmless.
    void DeleteIcon();
    void Terminate();

    // A mouse message of the icon, as the notification area reports it.
    void HandleIconMessage(int message);

    // Kept state.
    QString ToolTip() const { return toolTip_; }
    QString IconFile() const { return iconFile_; }
    Balloon LastBalloon() const { return lastBalloon_; }
    bool HasMenu() const { return menu_ != nullptr; }
    bool IsIconShown() const { return shown_; }
    // The owner's state to restore: 0 normal, 1 minimised, 2 maximised.
    int16_t SavedWindowState() const { return savedWindowState_; }
    // The underlying notification-area icon.
    QSystemTrayIcon* SystemTrayIcon() const { return tray_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ownerResized();

    QSystemTrayIcon* tray_;
    QPointer<QWidget> owner_;
    QPointer<QMenu> menu_;
    QString toolTip_;
    QString iconFile_;
    Balloon lastBalloon_;
    bool shown_ = false;
    int16_t savedWindowState_ = 0;
};

}  // namespace orvix
