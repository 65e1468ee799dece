#pragma once

#include "api/models/ServiceModel.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}

namespace vorka::vpncontrol {

class VPNManager;

// The changing-line mark: the line that runs is a changing ("dynamic") one, whose end the server
// must hear of. The VPN manager keeps it; only this writes it. A connect sets it from its line's
// data as its connect call goes out (the service assigns the line when the call arrives, whether or
// not its answer comes back), the start sets it for a tunnel of such a line that it adopts (no
// connect of this process made that tunnel), and it goes once the line's end was reported, or when
// the service answered that it did not give the line. It names its line, so that whichever end of
// the line comes first reports it, also once the tunnel no longer says which it was. A mark is its
// member's: to anyone else signed in it is not set (never reported with their tokens), only known
// as another member's line.
class ChangingLineMark {
public:
    explicit ChangingLineMark(VPNManager& vpn) : vpn_(vpn) {}

    // Set, and the signed-in member's (or set and read with nobody signed in, as it was made).
    bool isSet() const;
    // The line the mark names when it is the signed-in member's; none when it is not set, is
    // another's or was set without its line.
    std::optional<std::string> line() const;
    // The line the mark names for a member other than the one signed in; none otherwise.
    std::optional<std::string> othersLine() const;
    // A connect's line as its connect call goes out: marked when it is a changing one, unmarked
    // otherwise.
    void take(const api::ServiceModel& line);
    // The service answered the connect call of `line` with a refusal: it did not give the line, so
    // there is no end to report. The mark goes, as a reported one, when it still names that line.
    void notGiven(const api::ServiceModel& line);
    // The member it was set for signed out: it goes unreported, to be reported with their own tokens
    // (the store keeps it for them).
    void forget();
    // The start found `line` running, `member`'s: marked when it is a changing one (true), else left
    // as it is.
    bool adopt(const api::ServiceModel& line, const std::optional<std::string>& member);
    // An earlier run marked `line` for `member` and ended before it could report it: marked again,
    // to be reported with their tokens.
    void restore(const std::string& line, const std::optional<std::string>& member = std::nullopt);
    // Reports the marked line ended (the mark's own line, else `subID`) and clears the mark; the
    // line's one report: nothing when another end of the line has reported it, or reports it
    // meanwhile (this waits for that report). A failed report throws and keeps the mark, unless
    // `lastTry`: then the mark goes all the same (unreported: a kept one stays in the store) and the
    // failure is handed back. An answer that is not the service's own counts as failed; the service's
    // word that it holds no such line for the member ends the mark as a taken report does (asking
    // again gets the same answer). Another member's mark is left as it is.
    std::exception_ptr reportEnded(api::APIManager& api, const std::string& subID, std::stop_token token,
                                   bool lastTry = false);

private:
    VPNManager& vpn_;
};

} // namespace vorka::vpncontrol
