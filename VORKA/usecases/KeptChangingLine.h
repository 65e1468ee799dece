#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}
namespace vorka::vpncontrol {
class VPNManager;
}

namespace vorka::app {

class CoreDataManager;

// The changing-line mark kept in the member's store, each member's under their ID: a run that went
// before it could report its line's end (killed, crashed) leaves the mark to the next run, which
// reports it once the member is known. A mark is its member's own: their row goes only once the
// service took the report of its line, and only their tokens report it. Follows the VPN manager
// from construction; lives as long.
class KeptChangingLine {
public:
    KeptChangingLine(vpncontrol::VPNManager& vpn, CoreDataManager& store);
    ~KeptChangingLine();
    KeptChangingLine(const KeptChangingLine&) = delete;
    KeptChangingLine& operator=(const KeptChangingLine&) = delete;

    // The stored member's kept line: marked again for them and, unless vpnd still runs it (its own
    // end then reports it), reported ended now, only when they are the member signed in (the start
    // on the sign-in screen reports nothing). A failed report keeps the mark, so the next end of the
    // line or its next check reports it again. True when it reported. Blocks: a worker's call, once
    // the start has adopted what vpnd runs.
    bool reportLeftOver(api::APIManager& api, std::stop_token token);
    // The signed-in member signed out, their tokens gone: the mark goes from this run, its row stays
    // for their next sign-in. Called once the sign-out's own end of the line has run.
    void memberLeft();

private:
    vpncontrol::VPNManager& vpn_;
    CoreDataManager& store_;
    std::mutex reporting_; // one look at the store at a time: the start's and the sign-in's
};

} // namespace vorka::app
