/*
 * Builds the app's objects for screen tests around a local service, and gives the tests calls to
 * shape that world and look at it. The constructor wires keychain, managers, VPN and root
 * controller together, then serves a first account. Every change of served data goes through
 * start, which replaces the service, points the API at it, logs in and hands the view models their
 * dependencies again. The date clock stands at a fixed noon, and delays run on an automatic or a
 * manual clock. Links to open are recorded, and the destructor undoes the process-wide settings
 * before their targets go.
 */
#include "ScreenBed.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/qml/screens/common/ScreenDates.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/window/ScreenModels.h"
#include "platform/desktop/LoginItem.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/QueueDrain.h"
#include "tests/support/ScreenTexts.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/ConnectNotices.h"

#include "api/transport/CurlSession.h"
#include "tests/support/MemoryTokenStorage.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimeZone>

namespace vorka::test {

using nlohmann::json;

namespace {

// Noon of a fixed day, in the system's zone.
std::chrono::system_clock::time_point fixedNoon() {
    const QDateTime noon(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::systemTimeZone());
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(noon.toMSecsSinceEpoch()));
}

// The service's whole state: one account that owns all the given lines. The id and password must
// stay equal to the ones start logs in with, or no screen gets its data.
json member(const json& lines, const json& notices) {
    // The account names its lines by subId alone; the full rows stand once, under "lines".
    json owned = json::array();
    for (const auto& l : lines)
        owned.push_back(l["subId"]);
    return json{{"accessTokenSeconds", 3600},
                {"refreshTokens", json::object()},
                {"rules", json::array()},
                {"lines", lines},
                {"members", json::array({{{"id", "main01"},
                                          {"password", "main01-pass"},
                                          {"type", "main"},
                                          {"name", "Kim"},
                                          {"lines", owned}}})},
                {"notices", notices},
                {"appVersion", {{"mac", {{"version", "1.0.0"}, {"fileName", "vorka.deb"}}}}},
                {"appInfo", {{"tos", "https://127.0.0.1/tos"}, {"pp", "https://127.0.0.1/pp"}}}};
}

json linesOf(int count) {
    json rows = json::array();
    for (int i = 1; i <= count; ++i) {
        char subID[16];
        // Row 1 becomes S0000001. Even the largest int needs just 11 characters and the
        // terminator, so 16 bytes are enough.
        std::snprintf(subID, sizeof subID, "S%07d", i);
        rows.push_back({{"no", i},
                        {"subId", subID},
                        {"srvType", "static"},
                        {"pubIp", "203.0.113." + std::to_string(i)},
                        {"endDate", "2027-01-01 00:00:00"},
                        {"payType", "normal"},
                        {"connectType", "disconnected"},
                        {"serviceEndedYn", "N"},
                        {"regDate", "2026-01-01 00:00:00"},
                        {"hasUnpaidOrder", false}});
    }
    return rows;
}

// The view count equals the number, which lets a test predict it.
json notice(std::int64_t no, const std::string& title, const std::string& regDate,
            const std::string& content) {
    return json{{"no", no},           {"title", title},     {"regAdmId", "admin"},       {"views", no},
                {"regDate", regDate}, {"content", content}, {"fileInfos", json::array()}};
}

} // namespace

ScreenBed::ScreenBed() : dateClock_(fixedNoon()) {
    // No hand-off folder is set, so this manager keeps the token in its items and has no token
    // file.
    app::KeyChainManager::Dependencies k;
    k.store = &secrets_;
    k.bundleIdentifier = "app.vorka.client";
    k.bundleName = "VORKA";
    k.logger = &logger_;
    keychain_ = std::make_unique<app::KeyChainManager>(std::move(k));
    manager_ = std::make_unique<app::AppManager>(
        app::AppManager::Dependencies{keychain_.get(), &store_, &api_, &navigation_, &pool_, &logger_});

    // The VPN side gets a token storage of its own, a folder below the generic data location,
    // apart from the secrets_ the app's keychain uses.
    vpncontrol::VPNManager::Dependencies v;
    v.services = services_;
    v.keychain = std::make_shared<tunnel::KeychainStorage>(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath("provider")
            .toStdString(),
        std::nullopt, logger_);
    v.clock = &vpnClock_;
    v.logger = &logger_;
    v.executor = &vpnWork_;
    vpn_ = std::make_unique<vpncontrol::VPNManager>(std::move(v));
    connection_.follow(*vpn_);
    // What QML reaches: the objects the screens' view models read.
    screens_ = std::make_unique<app::ScreenModels>(app::ViewModel::Dependencies{});
    // The view models have no dependencies yet; they get them from applyDependencies, first
    // reached through the serve call at the end. QML must not use the screens before that.
    qml_ = std::make_unique<app::QmlObjects>(*manager_, navigation_, connection_, *screens_);

    app::RootController::Dependencies r;
    r.manager = manager_.get();
    r.navigation = &navigation_;
    r.vpn = vpn_.get();
    r.api = &api_;
    r.keychain = keychain_.get();
    r.store = &store_;
    r.bridge = &bridge_;
    r.connection = &connection_;
    r.pool = &pool_;
    // Reports success without opening anything; tests read the recorded addresses instead.
    r.opener = [this](const QUrl& url) {
        opened_ << url.toString();
        emit openedChanged();
        return true;
    };
    root_ = std::make_unique<app::RootController>(std::move(r));
    // This and the date clock below are process-wide, so two beds at once would overwrite each
    // other's.
    app::RootController::setInstance(root_.get());
    app::ScreenDates::shared().setClock(&dateClock_);
    // No port is given, so the system picks a free one and remoteUrl reads it back.
    remote_.listen(QHostAddress::LocalHost);
    connect(&remote_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop. Each is counted
        // and closed without an answer.
        while (QTcpSocket* socket = remote_.nextPendingConnection()) {
            ++remoteConnections_;
            socket->close();
            socket->deleteLater();
        }
        emit remoteConnectionsChanged();
    });
    // Comes last because start uses nearly everything built above.
    serve(3, 3);
}

ScreenBed::~ScreenBed() {
    // The QML objects refer to the managers, the connection and the screens, so they go first.
    qml_.reset();
    // The shared dates and the static instance outlive this bed. Both are cleared before the clock
    // and the controller they point to are destroyed.
    app::ScreenDates::shared().setClock(nullptr);
    app::RootController::setInstance(nullptr);
    root_.reset();
    // Takes the API off the service before the service goes, so it keeps neither its address nor
    // its session.
    api_.configure("https://127.0.0.1:1", std::nullopt, std::nullopt, nullptr, api::OSPlatform::macOS, false,
                   nullptr);
    service_.reset();
}

// Runs on every start and on every change of clock. The view models hold the pointers given here,
// so a member that changes later reaches them only through another call.
void ScreenBed::applyDependencies() {
    app::ViewModel::Dependencies d;
    d.manager = manager_.get();
    d.navigation = &navigation_;
    d.api = &api_;
    d.store = &store_;
    d.vpn = vpn_.get();
    d.keychain = keychain_.get();
    d.mainQueue = mainQueue_.get();
    d.bridge = &bridge_;
    d.flows = &flows_;
    d.pool = &pool_;
    d.vpnStatus = &vpnStatus_;
    d.connection = &connection_;
    // The two clocks have different types, and the conditional needs one of them cast to the
    // common base.
    d.clock = manual_ ? static_cast<Clock*>(&manualClock_) : &automaticClock_;
    d.opener = [this](const QUrl& url) {
        opened_ << url.toString();
        emit openedChanged();
        return true;
    };
    screens_->setDependencies(std::move(d));
}

// The clock is chosen inside applyDependencies, so flipping the flag alone would leave the view
// models on the old one.
void ScreenBed::setManualClock(bool manual) {
    if (manual_ == manual) return;
    manual_ = manual;
    applyDependencies();
    emit manualClockChanged();
}

QString ScreenBed::today() const {
    return timestamp(0);
}

QString ScreenBed::remoteUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(remote_.serverPort());
}

// Counts from the date clock and not from real time, so texts stay the same on every run. From the
// starting noon, -86400 gives noon of the day before.
QString ScreenBed::timestamp(int secondsFromToday) const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(dateClock_.wallNow().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), QTimeZone::systemTimeZone())
        .addSecs(secondsFromToday)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void ScreenBed::start(json state) {
    api_.configure("https://127.0.0.1:1", std::nullopt, std::nullopt, nullptr, api::OSPlatform::macOS, false,
                   nullptr);
    // The old service is gone before the new one is built; a plain assignment would have both
    // alive for a moment.
    service_.reset();
    service_ = std::make_unique<LocalService>(std::move(state));
    api::CurlSession::Options options;
    // Lets curl verify the certificate that the local service presents.
    options.caFile = service_->caFile();
    api_.configure(service_->baseURL(), std::nullopt, std::nullopt,
                   std::make_shared<api::CurlSession>(options), api::OSPlatform::macOS, false,
                   std::make_shared<MemoryTokenStorage>());
    api_.login("main01", "main01-pass");
    // Forgets the login's own requests, so requestCount starts at zero for what the screens ask.
    service_->clearRequests();
    applyDependencies();
}

// Notice i is dated notices - i days back: of three, the first is two days old and the last is
// from today. A count of zero serves an empty list.
void ScreenBed::serve(int lines, int notices) {
    json rows = json::array();
    for (int i = 1; i <= notices; ++i)
        rows.push_back(notice(i, "notice " + std::to_string(i),
                              timestamp(-86400 * (notices - i)).toStdString(),
                              "<p>notice " + std::to_string(i) + "</p>"));
    start(member(linesOf(lines), rows));
}

void ScreenBed::serveNotices(const QVariantList& notices) {
    json rows = json::array();
    // An entry without a number takes the one before plus one: none, 10, none become 1, 10, 11.
    // Text that is not a number counts as 0.
    std::int64_t no = 0;
    for (const auto& entry : notices) {
        const QVariantMap n = entry.toMap();
        // A number given as text: a number in QML would not hold every 64-bit one.
        no = n.contains("no") ? n.value("no").toString().toLongLong() : no + 1;
        rows.push_back(notice(no, n.value("title").toString().toStdString(),
                              n.value("regDate").toString().toStdString(),
                              n.value("content").toString().toStdString()));
    }
    start(member(linesOf(3), rows));
}

// The rule belongs to the running service, so set it after serve; the next serve replaces the
// service and the rule with it.
void ScreenBed::failNext(const QString& path, int status, int times) {
    service_->addRule({{"path", path.toStdString()}, {"times", times}, {"status", status}});
}

// Compares the whole path and counts from the last start, since each start begins with an empty
// record.
int ScreenBed::requestCount(const QString& path) const {
    int count = 0;
    for (const auto& r : service_->requests())
        if (r["path"] == path.toStdString()) ++count;
    return count;
}

// An unknown name ends the process, so a misspelt notice in a test cannot pass unseen.
void ScreenBed::post(const QString& name) {
    auto& notices = notices_;
    if (name == QLatin1String("List_Reset"))
        notices.listReset();
    else if (name == QLatin1String("List_Refresh"))
        notices.listRefresh();
    else
        qFatal("no such notice: %s", qPrintable(name));
}

// Moves the manual clock alone. While the automatic one is in use, the view models do not notice.
void ScreenBed::advance(int milliseconds) {
    manualClock_.advance(std::chrono::milliseconds(milliseconds));
}

int ScreenBed::waitingSleeps() const {
    return manualClock_.waiting();
}

// An empty map means there is no settings row. With a row, a shortcut that is not set has no key
// at all, which differs from one stored as empty text.
QVariantMap ScreenBed::storedSetting() const {
    QVariantMap out;
    const auto setting = store_.fetchSetting();
    if (!setting) return out;
    if (setting->shortcutConnect) out["connect"] = QString::fromStdString(*setting->shortcutConnect);
    if (setting->shortcutDisconnect) out["disconnect"] = QString::fromStdString(*setting->shortcutDisconnect);
    out["autoLogin"] = setting->autoLogin;
    return out;
}

void ScreenBed::storeShortcuts(const QString& connect, const QString& disconnect) {
    auto& store = store_;
    // Writes back the present value, or false when there is no row yet, so that storing shortcuts
    // leaves automatic login as it was.
    store.setAutoLogin(store.fetchSetting() && store.fetchSetting()->autoLogin); // makes the row
    if (connect.isEmpty())
        store.clearShortcutConnect();
    else
        store.setShortcutConnect(connect.toStdString());
    if (disconnect.isEmpty())
        store.clearShortcutDisconnect();
    else
        store.setShortcutDisconnect(disconnect.toStdString());
}

bool ScreenBed::autostartEnabled() const {
    return desktop::LoginItem(app::AppConstant::bundleIdentifier(), "vorka").isEnabled();
}

// An empty string stands for a login item that has no path.
QString ScreenBed::autostartPath() const {
    const auto path = desktop::LoginItem(app::AppConstant::bundleIdentifier(), "vorka").path();
    return path ? QString::fromStdString(path->string()) : QString();
}

// Both branches must name the same journal entry, or the failure would not be lifted again.
void ScreenBed::failVPNReset(bool fail) {
    if (fail)
        services_->journal->failOn("openVPN.stopAndRemoveProfiles",
                                   std::make_exception_ptr(std::runtime_error("profiles stay")));
    else
        services_->journal->heal("openVPN.stopAndRemoveProfiles");
}

QStringList ScreenBed::vpnJournal() const {
    QStringList out;
    for (const auto& e : services_->journal->entries())
        out << QString::fromStdString(e);
    return out;
}

QString ScreenBed::screenshotPath(const QString& name) const {
    // SCREENSHOT_DIR must come from the build as a string literal, as QStringLiteral does not take
    // a runtime value.
    return QDir(ScreenTexts::screenshotFolder(QStringLiteral(SCREENSHOT_DIR)))
        .filePath(name + QStringLiteral(".png"));
}

// Works on the same queue the view models were given, so call it before looking at results they
// post there.
void ScreenBed::settle() {
    drain(*mainQueue_);
}

// Returns the visible state to an empty home tab between tests. It does not itself touch the
// service, the stored settings or the clocks; those have to be set again by the test that needs
// them.
void ScreenBed::clear() {
    manager_->showPopup(app::PopupType::empty());
    manager_->setIsRootPopup(false);
    navigation_.reset();
    manager_->setCurrentTab(app::Tab::Home);
    opened_.clear();
    emit openedChanged();
    services_->journal->clear();
}

} // namespace vorka::test
