#include "VORKA/usecases/KeptChangingLine.h"

#include "VORKA/store/CoreDataManager.h"
#include "platform/log/Log.h"
#include "vpncontrol/ChangingLineMark.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNManager.h"

#include <memory>

namespace vorka::app {

KeptChangingLine::KeptChangingLine(vpncontrol::VPNManager& vpn, CoreDataManager& store)
    : vpn_(vpn), store_(store) {
    // The member a mark was kept for, whose row its end clears: the member may have signed out
    // (their ID gone from the store) by the time the line's end is reported.
    auto keptFor = std::make_shared<std::optional<std::string>>();
    vpn_.setMarkListener([this, keptFor](const std::optional<std::string>& line) {
        if (line) {
            const auto member = store_.userID();
            if (!member) return;
            if (*keptFor && **keptFor != *member) store_.saveChangingLine(**keptFor, std::nullopt);
            *keptFor = member;
            store_.saveChangingLine(*member, line);
            return;
        }
        const auto member = *keptFor ? *keptFor : store_.userID();
        if (member) store_.saveChangingLine(*member, std::nullopt);
        keptFor->reset();
    });
}

KeptChangingLine::~KeptChangingLine() {
    vpn_.setMarkListener({});
}

bool KeptChangingLine::reportLeftOver(api::APIManager& api, std::stop_token token) {
    std::lock_guard lock(reporting_);
    const auto member = store_.userID();
    if (!member) return false;
    const auto kept = store_.changingLine(*member);
    if (!kept) return false;
    vpncontrol::ChangingLineMark mark(vpn_);
    const auto current = vpn_.current();
    if (current && current->subID == kept) {
        if (!mark.isSet()) mark.restore(*kept);
        return false;
    }
    // This run's own mark of another line: its ends report that one.
    if (mark.isSet() && mark.line() != kept) return false;
    if (!mark.isSet()) mark.restore(*kept);
    try {
        mark.reportEnded(api, *kept, token);
    } catch (...) {
        const auto d = vpncontrol::describeError(std::current_exception());
        log::Logger::shared().write(log::Level::warning, "VORKA", "Connection",
                                    "reporting the line an earlier run left failed: " + d.domain + " " +
                                        std::to_string(d.code) + ": " + d.description);
        return false;
    }
    return true;
}

} // namespace vorka::app
