/*
 * Makes the type and address texts of a line, with a dash standing in for an address that is empty
 * or held back.
 */
#include "VORKA/viewmodels/LineCells.h"

namespace vorka::app {

QString lineTypeText(const api::ServiceModel& line) {
    if (!line.serviceType) return {};
    return *line.serviceType == api::VPNServiceType::staticVPN ? qtTrId("Static_VPN") : qtTrId("Dynamic_VPN");
}

QString lineAddressText(const api::ServiceModel& line, bool changingShown) {
    if (line.publicIP.empty()) return QStringLiteral("-");
    // An unset service type does not equal dynamicVPN, so such a line shows its address.
    const bool dynamic = line.serviceType == api::VPNServiceType::dynamicVPN;
    return changingShown || !dynamic ? QString::fromStdString(line.publicIP) : QStringLiteral("-");
}

} // namespace vorka::app
