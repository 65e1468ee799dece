/*
 * Sets, reads and clears the mark through the VPN manager, which holds all of its state; this
 * class keeps none of its own. Reads first compare the mark's member with the signed-in one, and
 * two absent members count as equal. A report runs between the manager's begin and end calls, and
 * a refused begin leaves nothing to do.
 */
#include "vpncontrol/ChangingLineMark.h"

#include "api/operations/APIManager.h"
#include "api/transport/APIClientError.h"
#include "vpncontrol/VPNManager.h"

namespace vorka::vpncontrol {

namespace {
bool changing(const api::ServiceModel& line) {
    return line.serviceType == api::VPNServiceType::dynamicVPN;
}
// A line with an empty id is marked without a name, so line() gives none and reportEnded falls
// back to its subID.
std::optional<std::string> named(const api::ServiceModel& line) {
    if (line.subID.empty()) return std::nullopt;
    return line.subID;
}
} // namespace

bool ChangingLineMark::isSet() const {
    return vpn_.isNeedTerminated() && vpn_.needTerminatedMember() == vpn_.signedInMember();
}

std::optional<std::string> ChangingLineMark::line() const {
    if (!isSet()) return std::nullopt;
    return vpn_.needTerminatedLine();
}

std::optional<std::string> ChangingLineMark::othersLine() const {
    if (!vpn_.isNeedTerminated() || vpn_.needTerminatedMember() == vpn_.signedInMember()) return std::nullopt;
    return vpn_.needTerminatedLine();
}

void ChangingLineMark::take(const api::ServiceModel& line) {
    vpn_.setNeedTerminated(changing(line), named(line));
}

void ChangingLineMark::notGiven(const api::ServiceModel& line) {
    // A refusal for line B leaves a mark that names line A in place: A's end is still to be
    // reported.
    if (!changing(line) || this->line() != named(line)) return;
    // Nothing to report: it goes as a reported one does, its kept row with it.
    if (vpn_.beginTerminatedReport()) vpn_.endTerminatedReport(true);
}

void ChangingLineMark::forget() {
    if (vpn_.isNeedTerminated()) vpn_.setNeedTerminated(false);
}

bool ChangingLineMark::adopt(const api::ServiceModel& line, const std::optional<std::string>& member) {
    if (!changing(line)) return false;
    vpn_.setNeedTerminated(true, named(line), member);
    return true;
}

void ChangingLineMark::restore(const std::string& line, const std::optional<std::string>& member) {
    vpn_.setNeedTerminated(true, line, member);
}

std::exception_ptr ChangingLineMark::reportEnded(api::APIManager& api, const std::string& subID,
                                                 std::stop_token token, bool lastTry) {
    if (!vpn_.beginTerminatedReport()) return nullptr;
    struct Report {
        VPNManager& vpn;
        bool done = false;
        bool taken = true;
        // Runs on every way out, so a begun report is also ended when the call throws; done is
        // still false then.
        ~Report() { vpn.endTerminatedReport(done, taken); }
    } report{vpn_};
    std::exception_ptr failure;
    try {
        switch (api.notifyTerminated(line().value_or(subID), api::APIVersion::v2, token)) {
        case api::TerminatedAnswer::taken:
        case api::TerminatedAnswer::noSuchLine:
            break;
        case api::TerminatedAnswer::notTheService:
            // Thrown inside the try, so lastTry decides here as it does for a failed call.
            throw api::APIClientError::serverError(
                {"", "the answer to the line's end was not the service's"});
        }
    } catch (...) {
        if (!lastTry) throw;
        failure = std::current_exception();
        // The report still ends as done, but the manager learns that the service did not take it.
        report.taken = false;
    }
    report.done = true;
    return failure;
}

} // namespace vorka::vpncontrol
