#pragma once

#include "platform/log/Log.h"
#include "vpnd/Server.h"

#include <string>
#include <sys/types.h>

namespace vorka::vpnd {

// Makes or mends "<parent>/<uid>" (see platform/handoff) and logs each repair; throws
// std::system_error when it cannot.
std::string prepareHandoffFolder(const std::string& parent, uid_t uid, log::Logger& logger);

// The users' token hand-off folders: answers "handoffFolder" with the asking user's folder,
// made or mended first. The user is the peer the socket saw, never anything in the request.
class HandoffFolders {
public:
    HandoffFolders(Server& server, std::string parent, log::Logger& logger);

private:
    std::string parent_;
    log::Logger& logger_;
    log::CategoryLogger handoffLog_{logger_, "vpnd.handoff"};
};

} // namespace vorka::vpnd
