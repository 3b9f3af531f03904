#pragma once
// A tray host that speaks StatusNotifier over D-Bus, as KDE Plasma, GNOME's AppIndicator extension
// and XFCE's status plugin do: a session bus of the test's own (dbus-daemon), a
// StatusNotifierWatcher on it that takes the icon's registration, and the icon's menu read and
// clicked through com.canonical.dbusmenu as such a host does, also while Orvix shows a modal
// dialog (which an XEmbed tray's icon cannot).

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

namespace orvix::e2e {

class StatusNotifierHost {
public:
    // Starts the bus and registers the watcher there; fails the run when it cannot.
    StatusNotifierHost();
    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    // The bus's address, for Orvix's DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return address_; }
    // An icon has registered its item with the watcher.
    bool itemRegistered() const;

    // One item of the icon's menu, as the host shows it.
    struct MenuItem {
        int id = 0;
        QString label;
        bool enabled = true;  // false: shown greyed
        bool visible = true;
    };
    // The icon's menu, top level items in order (empty when it publishes none).
    QList<MenuItem> menu() const;
    // The item of the menu with `label`, when there is one.
    std::optional<MenuItem> item(const QString& label) const;
    // Clicks the item with `label` as the host does when the user chooses it: the "clicked" event;
    // it is sent also for a greyed item. False when the menu holds no such item.
    bool click(const QString& label) const;

private:
    // The registered item's service, and the path of its menu (empty while it publishes none).
    QString menuService() const;
    QString menuPath() const;

    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> bus_;
    class Watcher;
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace orvix::e2e
