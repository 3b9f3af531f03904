/*
 * Wraps a QSystemTrayIcon for an owner window. CreateIcon loads the picture and shows the icon
 * with its tip and menu; ModifyIcon and ModifyTip change them later; ViewBalloon shows a message,
 * cut to a maximum length, once the icon is shown. Tray clicks arrive through the activated signal
 * and become WM_LBUTTONUP or WM_RBUTTONUP for HandleIconMessage. A left click restores and raises
 * the owner, and a right click pops up the menu. An event filter on the owner hides it once it is
 * minimised; otherwise it records in savedWindowState_ whether the owner is maximised, which is
 * the state a later left click restores. setSpecFrm must name the owner before CreateIcon,
 * ViewBalloon or clicks have any effect.
 */
#include "windows/CTrayIcon.h"

#include "common/RunTimeError.h"
#include "kit/MsgBox.h"

#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace orvix {
namespace {

// A path that is not a regular file, or an image that cannot be decoded, raises FileNotFound
// naming the file. Because both icon setters load first, a bad picture changes none of their
// state.
QIcon loadIconPicture(const QString& file)
{
    QPixmap picture;
    if (!QFileInfo(file).isFile() || !picture.load(file))
        throw RunTimeError(err::FileNotFound).addWhere("File: " + file.toStdString());
    return QIcon(picture);
}

// Minimised wins when both flags are set, so 1 takes precedence over 2.
int16_t windowStateCode(const QWidget* window)
{
    if (window->isMinimized())
        return 1;
    if (window->isMaximized())
        return 2;
    return 0;
}

}  // namespace

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent), tray_(new QSystemTrayIcon(this))
{
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            HandleIconMessage(WM_LBUTTONUP);
        else if (reason == QSystemTrayIcon::Context)
            HandleIconMessage(WM_RBUTTONUP);
    });
}

CTrayIcon::~CTrayIcon()
{
    if (owner_)
        owner_->removeEventFilter(this);
}

QWidget* CTrayIcon::SpecFrm() const { return owner_; }

// Moves the event filter from the old owner to the new one, so only one window is ever watched; a
// null owner just detaches it.
void CTrayIcon::setSpecFrm(QWidget* owner)
{
    if (owner_)
        owner_->removeEventFilter(this);
    owner_ = owner;
    if (owner_)
        owner_->installEventFilter(this);
}

void CTrayIcon::CreateIcon(const QString& ToolTipText, const QString& iconFile, QMenu* Menu)
{
    const QIcon picture = loadIconPicture(iconFile);
    // The picture is checked before the owner, so a bad file raises even with no owner; with no
    // owner, nothing is stored or shown.
    if (!owner_)
        return;
    // Every tip setter cuts the text to MaxTipLength characters.
    toolTip_ = ToolTipText.left(MaxTipLength);
    iconFile_ = iconFile;
    menu_ = Menu;
    // The menu is the icon's own: a tray host that speaks StatusNotifier over D-Bus shows it
    // itself (greyed items greyed); under an XEmbed tray the icon opens it on a right click.
    tray_->setContextMenu(Menu);
    tray_->setIcon(picture);
    tray_->setToolTip(toolTip_);
    tray_->show();
    shown_ = true;
    // Records the owner's state at creation, so a left click before any resize restores maximised
    // or normal correctly.
    savedWindowState_ = windowStateCode(owner_);
}

void CTrayIcon::ModifyIcon(const QString& ToolTipText, const QString& iconFile)
{
    const QIcon picture = loadIconPicture(iconFile);
    toolTip_ = ToolTipText.left(MaxTipLength);
    iconFile_ = iconFile;
    tray_->setIcon(picture);
    tray_->setToolTip(toolTip_);
}

void CTrayIcon::ModifyTip(const QString& ToolTipText)
{
    toolTip_ = ToolTipText.left(MaxTipLength);
    tray_->setToolTip(toolTip_);
}

void CTrayIcon::ViewBalloon(const QString& Titolo, const QString& Testo, int32_t Icona)
{
    if (!owner_)
        return;
    // The balloon is stored and passed to logShown even when the icon is hidden or the platform
    // shows no messages; only showMessage depends on shown_ and supportsMessages.
    lastBalloon_ = {Titolo.left(MaxBalloonTitleLength), Testo.left(MaxBalloonTextLength), Icona};
    logShown("ORVIX_BALLOON_FILE", lastBalloon_.title, Icona, lastBalloon_.text);
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (Icona) {
    case NIIF_INFO: icon = QSystemTrayIcon::Information; break;
    case NIIF_WARNING: icon = QSystemTrayIcon::Warning; break;
    case NIIF_ERROR: icon = QSystemTrayIcon::Critical; break;
    // Any other Icona value shows the message with no icon.
    default: break;
    }
    if (shown_ && QSystemTrayIcon::supportsMessages())
        tray_->showMessage(lastBalloon_.title, lastBalloon_.text, icon);
}

void CTrayIcon::DeleteIcon()
{
    tray_->hide();
    shown_ = false;
}

void CTrayIcon::Terminate() { DeleteIcon(); }

void CTrayIcon::HandleIconMessage(int message)
{
    if (!owner_)
        return;
    if (message == WM_LBUTTONUP) {
        if (owner_->isMinimized()) {
            // Only the minimised and maximised bits are replaced, so other state flags, such as
            // full screen, survive the restore.
            const Qt::WindowStates restored = savedWindowState_ == 2 ? Qt::WindowMaximized : Qt::WindowNoState;
            owner_->setWindowState((owner_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | restored);
            owner_->show();
        }
        owner_->raise();
        owner_->activateWindow();
    } else if (message == WM_RBUTTONUP && menu_ && !menu_->isVisible()) {
        // Opened already where the icon opens its menu itself.
        menu_->popup(QCursor::pos());
    }
}

bool CTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // Catches both a state change and a resize, and never consumes the event: it always goes on to
    // the base class.
    if (watched == owner_ && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Resize))
        ownerResized();
    return QObject::eventFilter(watched, event);
}

void CTrayIcon::ownerResized()
{
    if (owner_->isMinimized()) {
        // Hidden once the minimising has finished: showMinimized() shows the window after its
        // state change.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again when the queued call runs, because the owner may have been unset,
                // restored or hidden in the meantime.
                if (owner_ && owner_->isMinimized() && owner_->isVisible())
                    owner_->hide();
            },
            Qt::QueuedConnection);
    } else {
        // Reached only when the owner is not minimised, so the saved code is 0 or 2 and keeps the
        // pre-minimise state while the window stays minimised.
        savedWindowState_ = windowStateCode(owner_);
    }
}

}  // namespace orvix
