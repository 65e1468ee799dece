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
    // The member a mark was kept for, whose row it is: the member may have signed out (their ID
    // gone from the store) by the time the line's end is reported.
    auto keptFor = std::make_shared<std::optional<std::string>>();
    using Change = vpncontrol::VPNManager::MarkChange;
    vpn_.setMarkListener([this, keptFor](Change change, const std::optional<std::string>& line) {
        switch (change) {
        case Change::set:
            *keptFor = store_.userID();
            if (*keptFor && line) store_.saveChangingLine(**keptFor, line);
            return;
        case Change::reported:
            // The service took the report: the row goes, unless it names another line by now.
            if (*keptFor && (!line || store_.changingLine(**keptFor) == line))
                store_.saveChangingLine(**keptFor, std::nullopt);
            keptFor->reset();
            return;
        case Change::dropped:
            // Not reported: the row stays for that member's next start or sign-in.
            keptFor->reset();
            return;
        }
    });
}

KeptChangingLine::~KeptChangingLine() {
    vpn_.setMarkListener({});
}

void KeptChangingLine::memberLeft() {
    vpncontrol::ChangingLineMark(vpn_).forget();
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
