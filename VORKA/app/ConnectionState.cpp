#include "VORKA/app/ConnectionState.h"

#include "VORKA/app/NotificationBridge.h"
#include "platform/process/Required.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace vorka::app {

// Where the followed manager's notices arrive from its threads: only the last followed one's reach
// the state, and none once the state has gone.
struct ConnectionState::Inbox {
    std::mutex mutex;
    ConnectionState* state = nullptr;
    std::uint64_t following = 0;
};

ConnectionState::ConnectionState(VPNStatusModel& status, NotificationBridge& bridge, QObject* parent)
    : QObject(parent), status_(status), inbox_(std::make_shared<Inbox>()), bridge_(bridge) {
    inbox_->state = this;
    connect(&status_, &VPNStatusModel::statusChanged, this, [this] {
        emit statusChanged();
        emit changed();
    });
    connect(&bridge, &NotificationBridge::completeVPN, this, [this](bool connected, const QString& publicIP) {
        publicIP_ = connected ? publicIP.toStdString() : std::string();
        emit changed();
        emit completed(connected);
    });
}

ConnectionState::~ConnectionState() {
    std::lock_guard lock(inbox_->mutex);
    inbox_->state = nullptr;
}

void ConnectionState::follow(vpncontrol::VPNManager& vpn) {
    std::uint64_t following;
    {
        std::lock_guard lock(inbox_->mutex);
        following = ++inbox_->following;
    }
    // The manager's threads hand over in order; a notice still queued when the state goes is dropped.
    vpn.setCurrentListener([inbox = std::weak_ptr<Inbox>(inbox_),
                            following](const std::optional<vpncontrol::CurrentVPN>& current) {
        const auto held = inbox.lock();
        if (!held) return;
        std::lock_guard lock(held->mutex);
        if (!held->state || held->following != following) return;
        ConnectionState* state = held->state;
        QMetaObject::invokeMethod(
            state, [state, current] { state->take(current); }, Qt::QueuedConnection);
    });
    take(vpn.current());
}

void ConnectionState::take(std::optional<vpncontrol::CurrentVPN> current) {
    const auto line = [](const std::optional<vpncontrol::CurrentVPN>& c) {
        return c ? c->subID : std::nullopt;
    };
    // An address belongs to the line it was reported for.
    if (line(current) != line(current_)) publicIP_.clear();
    current_ = std::move(current);
    emit changed();
}

std::optional<ConnectionState::Date> ConnectionState::connectedSince() const {
    if (!isConnected()) return std::nullopt;
    if (const auto since = status_.connectedDate()) return since;
    return current_->startDate;
}

std::shared_ptr<vpncontrol::ConnectVPN> ConnectionState::attempt(vpncontrol::ConnectVPN::Dependencies made) {
    process::required(made.vpnManager, "ConnectionState's attempt", "VPN manager");
    if (attempt_ && attemptVPN_ == made.vpnManager) return attempt_;
    attemptVPN_ = made.vpnManager;
    made.notices = &bridge_.notices();
    attempt_ = std::make_shared<vpncontrol::ConnectVPN>(std::move(made));
    return attempt_;
}

void ConnectionState::flowStarted(const std::string& line) {
    ++flows_[line];
    emit changed();
}

void ConnectionState::flowEnded(const std::string& line) {
    const auto it = flows_.find(line);
    if (it == flows_.end()) return;
    if (--it->second == 0) flows_.erase(it);
    emit changed();
}

QString ConnectionState::lineIDText() const {
    const auto line = lineID();
    return line ? QString::fromStdString(*line) : QString();
}

} // namespace vorka::app
