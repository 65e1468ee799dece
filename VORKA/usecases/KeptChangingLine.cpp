#include "VORKA/usecases/KeptChangingLine.h"

#include "VORKA/store/CoreDataManager.h"
#include "platform/log/Log.h"
#include "vpncontrol/ChangingLineMark.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNManager.h"

#include <memory>
#include <set>
#include <utility>

namespace vorka::app {

KeptChangingLine::KeptChangingLine(vpncontrol::VPNManager& vpn, CoreDataManager& store)
    : vpn_(vpn), store_(store) {
    // Each mark names its member, whose row it is: the member may have signed out (their ID gone
    // from the store) by the time the line's end is reported. A line whose report goes on in the
    // background keeps its row until the service took it; a newer mark of that member waits behind
    // it (the row names one line).
    struct Rows {
        std::optional<std::string> markedFor; // the mark's member
        std::optional<std::string> markedLine;
        std::set<std::pair<std::string, std::string>> waiting; // (member, line) reported in the background
    };
    auto rows = std::make_shared<Rows>();
    using Change = vpncontrol::VPNManager::MarkChange;
    vpn_.setMarkListener([this, rows](Change change, const std::optional<std::string>& line,
                                      const std::optional<std::string>& member) {
        const auto owner = member ? member : store_.userID();
        const auto waits = [&](const std::string& who) {
            const auto row = store_.changingLine(who);
            return row && rows->waiting.contains({who, *row});
        };
        switch (change) {
        case Change::set:
            rows->markedFor = owner;
            rows->markedLine = line;
            if (owner && line && !waits(*owner)) store_.saveChangingLine(*owner, line);
            return;
        case Change::waiting:
            if (owner && line) rows->waiting.insert({*owner, *line});
            return;
        case Change::reported:
            if (owner && line && rows->waiting.erase({*owner, *line}) > 0) {
                // A background report taken: the row names the member's mark of now, if any.
                if (store_.changingLine(*owner) == line)
                    store_.saveChangingLine(*owner,
                                            rows->markedFor == owner ? rows->markedLine : std::nullopt);
                return;
            }
            // The service took the report: the row goes, unless it names another line by now.
            if (owner && (!line || store_.changingLine(*owner) == line))
                store_.saveChangingLine(*owner, std::nullopt);
            rows->markedFor.reset();
            rows->markedLine.reset();
            return;
        case Change::dropped:
            // Not reported: the row stays for that member's next start or sign-in.
            rows->markedFor.reset();
            rows->markedLine.reset();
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
        // Still running: marked for its member, whoever is signed in, so that nobody else is
        // offered it as theirs; its end reports it with that member's tokens.
        if (!mark.isSet() && !mark.othersLine()) mark.restore(*kept, member);
        return false;
    }
    // Only with the member's own tokens: nobody is signed in yet, or another member is.
    if (vpn_.signedInMember() != member) return false;
    // This run's own mark of another line: its ends report that one.
    if (mark.isSet() && mark.line() != kept) return false;
    if (!mark.isSet()) mark.restore(*kept, member);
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
