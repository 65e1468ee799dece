#pragma once

#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNType.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorka::test {

using Strings = std::vector<std::string>;

// Hears the VPN control's notices while it lives and writes each one named in `names` as a line:
// its name, the status or Boolean it carries, then what else it carries as key=value (an error by
// its domain).
class NoticeLines final : public vpncontrol::ConnectNotices::Listener {
public:
    NoticeLines(vpncontrol::ConnectNotices& notices, Strings names, std::function<void(std::string)> add)
        : names_(std::move(names)), add_(std::move(add)), observation_(notices.listen(*this)) {}
    ~NoticeLines() override { observation_.reset(); }

    void connectVPNStatus(vpncontrol::ConnectVPNStatus status,
                          const vpncontrol::ConnectFailure& failure) override {
        const char* statuses[] = {"disconnecting", "disconnected", "connecting", "connected"};
        std::string text = std::string("Connect_VPN_Status ") + statuses[static_cast<int>(status)];
        if (failure.error) text += " error=" + vpncontrol::describeError(failure.error).domain;
        if (failure.failur) text += " failur=" + *failure.failur;
        write(text);
    }
    void completeVPN(bool connected, const std::string& publicIP) override {
        write(std::string("Complete_VPN ") + (connected ? "true" : "false") + " publicIP=" + publicIP);
    }
    void connectVPNCancel() override { write("Connect_VPN_Cancel"); }
    void listReset() override { write("List_Reset"); }
    void listRefresh() override { write("List_Refresh"); }

private:
    void write(const std::string& text) {
        const auto name = text.substr(0, text.find(' '));
        if (std::find(names_.begin(), names_.end(), name) != names_.end()) add_(text);
    }

    Strings names_;
    std::function<void(std::string)> add_;
    notify::Observation observation_;
};

// The error each ended attempt reports with its disconnected status (null: none), in order.
class EndedWith final : public vpncontrol::ConnectNotices::Listener {
public:
    explicit EndedWith(vpncontrol::ConnectNotices& notices) : observation_(notices.listen(*this)) {}
    ~EndedWith() override { observation_.reset(); }
    void connectVPNStatus(vpncontrol::ConnectVPNStatus status,
                          const vpncontrol::ConnectFailure& failure) override {
        std::lock_guard lock(mutex_);
        if (status == vpncontrol::ConnectVPNStatus::disconnected) errors_.push_back(failure.error);
    }
    std::vector<std::exception_ptr> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::exception_ptr> errors_;
    notify::Observation observation_;
};

} // namespace vorka::test
