#pragma once

#include "api/models/ServiceModel.h"

#include <exception>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}

namespace vorka::vpncontrol {

class VPNManager;

// The changing-line mark: the line that runs is a changing ("dynamic") one, whose end the server
// must hear of. The VPN manager keeps it; only this writes it. A connect sets it from its line's
// data, the start sets it for a tunnel of such a line that it adopts (no connect of this process
// made that tunnel), and it goes only once the line's end was reported.
class ChangingLineMark {
public:
    explicit ChangingLineMark(VPNManager& vpn) : vpn_(vpn) {}

    bool isSet() const;
    // A connect's line once its data came: marked when it is a changing one, unmarked otherwise.
    void take(const api::ServiceModel& line);
    // The start found `line` running: marked when it is a changing one (true), else left as it is.
    bool adopt(const api::ServiceModel& line);
    // Reports the line `subID` ended and clears the mark. A failed report throws and keeps the mark,
    // unless `lastTry`: then the mark goes all the same and the failure is handed back.
    std::exception_ptr reportEnded(api::APIManager& api, const std::string& subID, std::stop_token token,
                                   bool lastTry = false);

private:
    VPNManager& vpn_;
};

} // namespace vorka::vpncontrol
