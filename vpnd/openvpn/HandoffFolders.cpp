/*
 * Answers the hand-off folder request with the path of a folder prepared for the calling user. The
 * uid is taken from the connection's peer, not from the request body, so callers cannot name
 * another user.
 */
#include "vpnd/openvpn/HandoffFolders.h"

#include "platform/handoff/HandoffFolder.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndProtocol.h"

#include <system_error>

namespace vorka::vpnd {

std::string prepareHandoffFolder(const std::string& parent, uid_t uid, log::Logger& logger) {
    const log::CategoryLogger handoffLog(logger, "vpnd.handoff");
    return handoff::prepareFolder(parent, uid, [&](const std::string& repair) { handoffLog.info(repair); });
}

HandoffFolders::HandoffFolders(Server& server, std::string parent, log::Logger& logger)
    : parent_(std::move(parent)), logger_(logger) {
    // The handler captures this, so the object must stay alive for as long as the handler can run.
    server.handle(std::string(netext::op::handoffFolder), [this](const Request& request) {
        try {
            request.reply({{"path", prepareHandoffFolder(parent_, request.peer().uid, logger_)}});
        } catch (const std::system_error& e) {
            handoffLog_.error("cannot prepare the hand-off folder of user " +
                              std::to_string(request.peer().uid) + ": " + e.what());
            // The caller gets a general text; the system error's detail goes only to the log.
            request.fail(static_cast<int>(netext::VPNError::Code::configurationReadWriteFailed),
                         "cannot prepare the hand-off folder");
        }
    });
}

} // namespace vorka::vpnd
