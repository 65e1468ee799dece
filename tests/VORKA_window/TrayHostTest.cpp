// The tray item against a tray host: a StatusNotifierWatcher played on this test's private session
// bus (the test runs under dbus-run-session and Xvfb). The item must register itself with the host and
// export its menu with the entries in order.
#include "tests/VORKA_window/WindowBed.h"

#include "VORKA/window/StatusBarController.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QWindow>

#include <gtest/gtest.h>

#include <QThread>

#include <cstdlib>
#include <mutex>

namespace {

// The host side of the StatusNotifierItem protocol, as a desktop panel offers it.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)

public:
    // Constant answers: this host is there from the start and stays for the whole run, so no
    // change ever has to be announced.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // Called from the test's thread while the slot below runs on the host's thread, so it hands
    // out a copy made under the lock.
    QStringList registered() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

public slots:
    // The inner block drops the lock before the signal goes out: mutex_ is not recursive, and a
    // directly connected receiver that called registered() would otherwise lock it twice.
    void RegisterStatusNotifierItem(const QString& service) {
        {
            std::lock_guard lock(mutex_);
            items_ << service;
        }
        emit StatusNotifierItemRegistered(service);
    }
    // Nothing to keep, as isHostRegistered() says true regardless.
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable std::mutex mutex_;
    QStringList items_;
};

// Set by main() before the tests run; it points to a local of main() that outlives them.
Watcher* watcher = nullptr;

// A call answered while the event loop runs, so this process can serve its own item meanwhile.
QDBusMessage call(QDBusConnection& bus, const QDBusMessage& message) {
    // A blocking call would stop this thread's event loop, which the tray item needs to answer.
    // The bus gives up after 10 s and the wait after 15 s, so a silent peer ends as an error reply
    // before the wait runs out.
    QDBusPendingCall pending = bus.asyncCall(message, 10000);
    vorka::test::waitUntil([&] { return pending.isFinished(); }, 15000);
    return pending.reply();
}

// Reads one property through the standard Get call. The value comes wrapped in a QDBusVariant,
// which is taken off here; an error or an empty reply gives an invalid QVariant, which the caller
// sees as an empty path.
QVariant property(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
    auto message = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    message << interface << name;
    const QDBusMessage reply = call(bus, message);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The labels of the menu's top level, "---" for a separator, hidden entries left out.
QStringList menuLabels(const QDBusArgument& layout) {
    QStringList labels;
    // A QDBusArgument is read front to back, so the order of these reads is the wire format: an
    // id, a property map, then an array of variants that each hold a child of the same shape.
    layout.beginStructure();
    int id = 0;
    QVariantMap properties;
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant entry;
        layout >> entry;
        const QDBusArgument child = entry.variant().value<QDBusArgument>();
        child.beginStructure();
        int childID = 0;
        QVariantMap childProperties;
        child >> childID >> childProperties;
        // Leaves the child without reading its own children, which keeps the result to the top
        // level.
        child.endStructure();
        // A property missing from the map counts as its default: no "visible" means shown, no
        // "type" means an ordinary entry whose label is taken.
        if (childProperties.value("visible", true).toBool())
            labels << (childProperties.value("type").toString() == "separator"
                           ? QStringLiteral("---")
                           : childProperties.value("label").toString());
    }
    layout.endArray();
    layout.endStructure();
    return labels;
}

// Follows the path a desktop panel takes: wait for the registration, ask the item for its menu's
// path, fetch the layout from there, then sign a member in and see the exported menu change.
TEST(TrayHost, TheItemRegistersWithTheHostAndExportsItsMenuInOrder) {
    vorka::test::WindowBed bed;
    QWindow window;
    vorka::app::StatusBarController::Dependencies d;
    d.manager = &bed.manager();
    d.navigation = &bed.navigation();
    d.root = &bed.root();
    d.opener = [](const QUrl&) { return true; };
    d.quit = [] {};
    vorka::app::StatusBarController tray(&window, std::move(d));
    // trayAvailable is not replaced in this test, so the answer rests on the host that main() put
    // on the bus.
    EXPECT_TRUE(tray.hidesOnClose());

    ASSERT_TRUE(vorka::test::waitUntil([] { return !watcher->registered().isEmpty(); }, 15000))
        << "the tray item never registered with the host";
    // "service" or "service/path", as items name themselves.
    const QString entry = watcher->registered().first();
    // With "name/a/b" the service is "name" and the path "/a/b"; a bare "name" gets the usual path
    // "/StatusNotifierItem".
    const QString service = entry.section('/', 0, 0);
    const QString itemPath =
        entry.contains('/') ? "/" + entry.section('/', 1) : QStringLiteral("/StatusNotifierItem");

    // A second connection of this process, so the questions cross the bus as a panel's would. It
    // is closed by its name at the end of the test.
    QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "probe");
    ASSERT_TRUE(probe.isConnected());
    const QString menuPath = property(probe, service, itemPath, "org.kde.StatusNotifierItem", "Menu")
                                 .value<QDBusObjectPath>()
                                 .path();
    ASSERT_FALSE(menuPath.isEmpty());

    // Asks from the root entry 0, at any depth (-1) and with no filter on the properties. The
    // reply holds a revision and then the layout, hence argument 1; a reply of another size gives
    // an empty list, which fails the comparison.
    auto layout = [&] {
        auto message =
            QDBusMessage::createMethodCall(service, menuPath, "com.canonical.dbusmenu", "GetLayout");
        message << 0 << -1 << QStringList();
        const QDBusMessage reply = call(probe, message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().size() == 2 ? menuLabels(reply.arguments().at(1).value<QDBusArgument>())
                                             : QStringList();
    };
    EXPECT_EQ(layout(), (QStringList{"Open", "Login", "Homepage Go_To_System", "---", "Exit"}));

    bed.manager().setUsername("main01");
    // The change reaches the bus some time after setUsername(), so the layout is fetched afresh on
    // each try. Every fetch runs the event loop again inside this wait.
    EXPECT_TRUE(vorka::test::waitUntil([&] {
        return layout() == QStringList{"Open", "Setting", "Homepage Go_To_System", "Logout", "---", "Exit"};
    }));
    QDBusConnection::disconnectFromBus("probe");
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Checked before the QApplication is made, because Qt ends the process when it finds no
    // display; this way the reader gets the reason.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr || std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "needs a private session bus and an X display (run under dbus-run-session and Xvfb)\n");
        return 1;
    }
    QApplication application(argc, argv);
    // The host answers from a thread and a bus connection of its own, as another process would, and is
    // on the bus before the tray item looks for it.
    QThread hostThread;
    // The thread must be running its event loop before the blocking call below, which would
    // otherwise wait forever.
    hostThread.start();
    Watcher host;
    host.moveToThread(&hostThread);
    watcher = &host;
    bool registered = false;
    // Runs on the host's thread. Blocking until it is done lets the lambda write to a local by
    // reference and makes the result ready for the check. The object is registered before the
    // name, so whoever sees the name finds the object behind it.
    QMetaObject::invokeMethod(
        &host,
        [&] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "host");
            registered =
                bus.registerObject("/StatusNotifierWatcher", &host, QDBusConnection::ExportAllContents) &&
                bus.registerService("org.kde.StatusNotifierWatcher");
        },
        Qt::BlockingQueuedConnection);
    if (!registered) {
        std::fprintf(stderr, "could not play the StatusNotifierWatcher\n");
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    // The host's connection is closed on its own thread while that thread still takes calls;
    // quit() and wait() come after, so host is destroyed with no thread using it.
    QMetaObject::invokeMethod(
        &host, [] { QDBusConnection::disconnectFromBus("host"); }, Qt::BlockingQueuedConnection);
    hostThread.quit();
    hostThread.wait();
    return status;
}

#include "TrayHostTest.moc"
