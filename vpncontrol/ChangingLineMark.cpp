#include "vpncontrol/ChangingLineMark.h"

#include "api/operations/APIManager.h"
#include "vpncontrol/VPNManager.h"

namespace vorka::vpncontrol {

namespace {
bool changing(const api::ServiceModel& line) {
    return line.serviceType == api::VPNServiceType::dynamicVPN;
}
} // namespace

bool ChangingLineMark::isSet() const {
    return vpn_.isNeedTerminated();
}

void ChangingLineMark::take(const api::ServiceModel& line) {
    vpn_.setNeedTerminated(changing(line));
}

bool ChangingLineMark::adopt(const api::ServiceModel& line) {
    if (!changing(line)) return false;
    vpn_.setNeedTerminated(true);
    return true;
}

std::exception_ptr ChangingLineMark::reportEnded(api::APIManager& api, const std::string& subID,
                                                 std::stop_token token, bool lastTry) {
    std::exception_ptr failure;
    try {
        api.notifyTerminated(subID, api::APIVersion::v2, token);
    } catch (...) {
        if (!lastTry) throw;
        failure = std::current_exception();
    }
    vpn_.setNeedTerminated(false);
    return failure;
}

} // namespace vorka::vpncontrol
