/*
 * Plays a StatusNotifier tray host for the tests. The constructor starts a private dbus-daemon,
 * connects to it under its own connection name and serves the watcher as a virtual object at
 * /StatusNotifierWatcher, where Orvix's icon registers its item. The watcher keeps the item that
 * registered last. menu reads that item's Menu property, then calls AboutToShow and GetLayout on
 * com.canonical.dbusmenu and keeps the top-level entries; click sends a "clicked" Event with an
 * entry's id. Every call to Orvix blocks for up to 5 seconds.
 */
#include "E2eStatusNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <mutex>

#include "E2eDesktop.h"

namespace orvix::e2e {

namespace {
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");
}  // namespace

// The watcher: a host is registered, and it takes the items that register. It may answer on the
// bus's own thread, so what it keeps is guarded.
class StatusNotifierHost::Watcher : public QDBusVirtualObject {
public:
    // Guarded because handleMessage may run on the bus's own thread while the test thread reads.
    QString item() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return item_;
    }

    // Answers Properties Get and GetAll and the two watcher registrations; any other message
    // returns false, unanswered here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            // Get carries (interface, property name); only the name at args[1] is looked at, so
            // any interface gets the watcher's value.
            if (member == QStringLiteral("Get") && args.size() == 2)
                return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(property(args[1].toString())))));
            if (member == QStringLiteral("GetAll")) {
                QVariantMap all;
                // GetAll always gives all three watcher properties, whatever interface was asked
                // for.
                for (const char* name : {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"})
                    all.insert(QLatin1String(name), property(QLatin1String(name)));
                return connection.send(message.createReply(all));
            }
            return false;
        }
        if (message.interface() != WatcherService)
            return false;
        if (member == QStringLiteral("RegisterStatusNotifierItem") && args.size() == 1) {
            // A service name, or an object path on the sender's connection.
            const QString service = args[0].toString();
            std::lock_guard<std::mutex> lock(mutex_);
            // An item that registers by object path is kept as the sender's unique bus name, which
            // menuPath later calls at /StatusNotifierItem; a later registration replaces the
            // earlier one.
            item_ = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        } else if (member != QStringLiteral("RegisterStatusNotifierHost")) {
            return false;
        }
        return connection.send(message.createReply());
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

private:
    // Any name other than the first two gets the item list: empty before a registration, otherwise
    // exactly one entry.
    QVariant property(const QString& name) const
    {
        if (name == QStringLiteral("IsStatusNotifierHostRegistered"))
            return true;
        if (name == QStringLiteral("ProtocolVersion"))
            return 0;
        const QString registered = item();
        return registered.isEmpty() ? QStringList() : QStringList{registered};
    }

    mutable std::mutex mutex_;
    QString item_;
};

StatusNotifierHost::StatusNotifierHost() : watcher_(std::make_unique<Watcher>())
{
    // --print-address=1 makes the daemon write its address as a line on standard output.
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // Stops waiting either at a line or when the daemon has ended; the second test fails the run
    // when it ended without printing one.
    if (!waitFor([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; }, 5000) ||
        !daemon_.canReadLine())
        fail("dbus-daemon did not start a session bus");
    address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    // A named connection, so the destructor can close exactly this one by that name.
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("orvix-e2e-host")));
    if (!bus_->isConnected() || !bus_->registerVirtualObject(WatcherPath, watcher_.get()) ||
        !bus_->registerService(WatcherService))
        fail(QStringLiteral("the StatusNotifierWatcher cannot register on %1").arg(address_));
}

StatusNotifierHost::~StatusNotifierHost()
{
    // The object is unregistered first, while watcher_ still exists, so the bus routes nothing to
    // it once the members are destroyed.
    bus_->unregisterObject(WatcherPath);
    bus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("orvix-e2e-host"));
    // A daemon that ignores the terminate signal for 3 seconds is killed.
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000))
        daemon_.kill();
}

bool StatusNotifierHost::itemRegistered() const { return !watcher_->item().isEmpty(); }

QString StatusNotifierHost::menuService() const { return watcher_->item(); }

QString StatusNotifierHost::menuPath() const
{
    // Where the item publishes its menu: none while it has no menu.
    QDBusMessage get = QDBusMessage::createMethodCall(menuService(), QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << ItemInterface << QStringLiteral("Menu");
    const QDBusMessage reply = bus_->call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    // The property arrives as a variant holding an object path.
    const QString path = reply.arguments()[0].value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    // "/NO_DBUSMENU" counts as no menu, like a failed call.
    return path == QStringLiteral("/NO_DBUSMENU") ? QString() : path;
}

QList<StatusNotifierHost::MenuItem> StatusNotifierHost::menu() const
{
    QList<MenuItem> items;
    const QString service = menuService();
    // Without a registered item, no call is made at all.
    const QString menuPath = service.isEmpty() ? QString() : this->menuPath();
    if (menuPath.isEmpty())
        return items;
    // As a host does before it shows the menu.
    QDBusMessage aboutToShow =
        QDBusMessage::createMethodCall(service, menuPath, MenuInterface, QStringLiteral("AboutToShow"));
    // Id 0 is the menu's root; the reply is ignored.
    aboutToShow << 0;
    bus_->call(aboutToShow, QDBus::Block, 5000);
    QDBusMessage getLayout = QDBusMessage::createMethodCall(service, menuPath, MenuInterface, QStringLiteral("GetLayout"));
    // Parent 0, depth -1 (the whole tree) and an empty list, which asks for every property.
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus_->call(getLayout, QDBus::Block, 5000);
    // A good reply holds two arguments: the revision and the layout structure.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return items;
    // (revision, (id, properties, [children])): the top level's children.
    const QDBusArgument layout = reply.arguments()[1].value<QDBusArgument>();
    int rootId = 0;
    QVariantMap rootProperties;
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        // Each child is a variant wrapping its own (id, properties, children) structure.
        const QDBusArgument node = child.variant().value<QDBusArgument>();
        MenuItem item;
        QVariantMap properties;
        node.beginStructure();
        node >> item.id >> properties;
        item.label = properties.value(QStringLiteral("label")).toString();
        // Missing "enabled" or "visible" properties count as true.
        item.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        item.visible = properties.value(QStringLiteral("visible"), true).toBool();
        // A submenu's items are not looked at; each level is read to its end.
        node.beginArray();
        // The children array has to be read to its end before endArray and endStructure can close
        // it.
        while (!node.atEnd()) {
            QDBusVariant grandchild;
            node >> grandchild;
        }
        node.endArray();
        node.endStructure();
        // Only separators are dropped; hidden and disabled entries stay in the list with their
        // flags.
        if (properties.value(QStringLiteral("type")).toString() != QStringLiteral("separator"))
            items.append(item);
    }
    layout.endArray();
    layout.endStructure();
    return items;
}

std::optional<StatusNotifierHost::MenuItem> StatusNotifierHost::item(const QString& label) const
{
    // Reads the whole menu over the bus again on each call; the first entry whose label matches
    // exactly is chosen.
    for (const MenuItem& item : menu())
        if (item.label == label)
            return item;
    return std::nullopt;
}

bool StatusNotifierHost::click(const QString& label) const
{
    const std::optional<MenuItem> chosen = item(label);
    if (!chosen)
        return false;
    // Service and path are queried again, so an item that re-registered in between gets the event
    // at its current place.
    QDBusMessage event =
        QDBusMessage::createMethodCall(menuService(), menuPath(), MenuInterface, QStringLiteral("Event"));
    // Event takes (id, event name, data variant, timestamp); the data and the timestamp here are
    // both 0.
    event << chosen->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    // True only for a normal reply; an error reply or a timeout after 5 seconds gives false.
    return bus_->call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace orvix::e2e
