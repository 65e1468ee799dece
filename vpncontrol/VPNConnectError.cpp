/*
 * Turns each failure case into its fixed English text once, at construction, so what() only hands
 * back a stored string.
 */
#include "vpncontrol/VPNConnectError.h"

namespace vorka::vpncontrol {

VPNConnectError::VPNConnectError(Case c, std::optional<VPNType> type) : case_(c), type_(type) {
    switch (c) {
    case Case::notFoundService:
        // The factories pass a type with this case alone, so the dereference holds.
        description_ = "No " + std::string(rawValue(*type)) + " service";
        break;
    case Case::timeout:
        description_ = "The VPN did not answer in time";
        break;
    case Case::notFoundServiceInfo:
        description_ = "The line has no service type";
        break;
    case Case::notFoundConnectInfo:
        description_ = "No connection data";
        break;
    }
}

} // namespace vorka::vpncontrol
