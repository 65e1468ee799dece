/*
 * Keeps track of the active VPN and drives the OpenVPN and IKEv2 services through adoption,
 * preparation, start, stop and removal. A connect calls prepare, which stores a service, then
 * startVPN, which picks that service up; the removal paths drop it again. Methods take a
 * shared_ptr copy under mutex_, release the lock for the slow service call, then lock again and
 * check that the state still fits before writing. Listeners are called with the lock held, so they
 * hear changes in order. The terminated mark has its own begin/end pair, which lets one report run
 * at a time.
 */
#include "vpncontrol/VPNManager.h"

#include "platform/clock/Trace.h"
#include "platform/handoff/HandoffFolder.h"
#include "platform/process/Required.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNConnectError.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace vorka::vpncontrol {

VPNManager::VPNManager(Dependencies dependencies)
    : deps_(std::move(dependencies)), keychain_(deps_.keychain), clock_(*deps_.clock), logger_(*deps_.logger),
      adoptions_(process::required(deps_.executor, "VPNManager", "executor")) {
    // The hand-off folder's usual place, or VORKA_HANDOFF_DIR's for a vpnd started by hand with
    // its own --handoff-dir.
    if (!keychain_) {
        const char* given = std::getenv("VORKA_HANDOFF_DIR");
        // Only an absolute path counts: "/run/x" is used, while "run/x", an empty value or an
        // unset variable falls back to the default parent.
        const std::string parent = given && given[0] == '/' ? given : std::string(handoff::kDefaultParent);
        keychain_ = std::make_shared<tunnel::KeychainStorage>(handoff::folderPath(parent, ::getuid()),
                                                              std::nullopt, logger_);
    }
}

VPNManager::~VPNManager() {
    // The adoption job captures this, so it must have ended before any member is destroyed.
    adoptions_.stopAll();
}

// ---- state, configuration and adoption ----

void VPNManager::configure(bool ikev2AutoConnect, tunnel::OpenVPNConfig openVPNConfig, bool isDebugMode) {
    {
        // Stored before the job starts, so prepare and the on-demand checks can use the settings
        // while the adoption still runs. The job gets its own copies and does not read these
        // fields.
        std::lock_guard lock(mutex_);
        ikev2AutoConnect_ = ikev2AutoConnect;
        openVPNConfig_ = openVPNConfig;
        isDebugMode_ = isDebugMode;
    }
    adoptions_.start([this, ikev2AutoConnect, config = std::move(openVPNConfig), isDebugMode](
                         std::stop_token token) { adopt(ikev2AutoConnect, config, isDebugMode, token); });
}

void VPNManager::waitForAdoption() {
    adoptions_.waitAll();
}

// Looks for a VPN left running, first OpenVPN, then IKEv2. An active IKEv2 connection is written
// last, so it replaces an OpenVPN line adopted just before it.
void VPNManager::adopt(bool ikev2AutoConnect, tunnel::OpenVPNConfig config, bool isDebugMode,
                       std::stop_token token) {
    std::shared_ptr<OpenVPNControl> openVPN;
    {
        std::lock_guard lock(mutex_);
        // The local pointer is set only when the service is made here. If one is already stored,
        // it stays null and the OpenVPN half is skipped, so a connect under way is not
        // overwritten.
        if (!openVPN_) openVPN = openVPN_ = deps_.services->makeOpenVPN(config);
    }
    if (openVPN) {
        bool loaded = true;
        try {
            openVPN->loadProfile(std::nullopt, token);
        } catch (...) {
            loaded = false; // a failed load is ignored; the IKEv2 check still runs
        }
        // Nothing saved: no OpenVPN line to adopt, but an IKEv2 connection may still run. This
        // window is the member's only way to see and end it, so it is looked for all the same.
        if (loaded && openVPN->hasProfile()) {
            const auto status = openVPN->profileStatus();
            const auto name = openVPN->profileName();
            const auto date = openVPN->connectedDate();
            std::lock_guard lock(mutex_);
            // A disconnect that dropped the service meanwhile wins: nothing to adopt then.
            if (openVPN_ == openVPN) {
                adoptedStatus_ = status.value_or(VPNStatus::invalid);
                current_ = CurrentVPN{VPNType::openVPN, name, date};
                published();
            }
        }
    }

    std::shared_ptr<IKEv2Control> ikev2;
    {
        std::lock_guard lock(mutex_);
        // A stored service belongs to another caller, such as prepare, whose state the adoption
        // must leave alone.
        if (ikev2VPN_) return;
        ikev2 = ikev2VPN_ = deps_.services->makeIKEv2(std::nullopt, ikev2AutoConnect, isDebugMode);
    }
    VPNStatus status;
    try {
        status = ikev2->status(token);
    } catch (...) {
        return;
    }
    // An inactive connection is not made current, but its service stays stored, so a later removal
    // still finds it.
    if (!netext::isActive(status)) return;
    {
        std::lock_guard lock(mutex_);
        // The status call ran without the lock. A different pointer means the service was dropped
        // or replaced by prepare meanwhile, and this result is out of date.
        if (ikev2VPN_ != ikev2) return;
        adoptedStatus_ = status;
    }
    const auto name = ikev2->profileName();
    const auto date = ikev2->connectedDate();
    std::lock_guard lock(mutex_);
    // Checked a second time because the name and date were also read without the lock.
    if (ikev2VPN_ == ikev2) {
        current_ = CurrentVPN{VPNType::ikev2, name, date};
        published();
    }
}

std::optional<VPNStatus> VPNManager::status(VPNType type) {
    // IKEv2 is asked of the system through the factory and needs no stored service; OpenVPN has a
    // status only while its service exists.
    if (type == VPNType::ikev2) return deps_.services->systemIKEv2Status();
    const auto openVPN = openVPNService();
    return openVPN ? openVPN->profileStatus() : std::nullopt;
}

std::optional<netext::ConnectionFailure> VPNManager::ikev2Failure() {
    return deps_.services->systemIKEv2Failure();
}

// Works in three steps: read the current type under the lock, ask its service without the lock,
// then store the date under the lock. With no current VPN the middle part is skipped and the
// result is none.
std::optional<Date> VPNManager::updateConnectDate() {
    std::optional<VPNType> type;
    {
        std::lock_guard lock(mutex_);
        if (current_) type = current_->type;
    }
    if (type) {
        std::optional<Date> date;
        if (*type == VPNType::ikev2) {
            if (const auto ikev2 = ikev2Service()) date = ikev2->connectedDate();
        } else if (const auto openVPN = openVPNService()) {
            try {
                date = openVPN->connectedDate();
            } catch (...) {
                // An OpenVPN date that cannot be read counts as none, which also clears a start
                // date stored earlier.
                date.reset();
            }
        }
        std::lock_guard lock(mutex_);
        // Listeners hear of it only when the date differs, so repeated calls with an unchanged
        // date publish nothing. current_ is tested again because a disconnect may have cleared it
        // during the service call.
        if (current_ && current_->startDate != date) {
            current_->startDate = date;
            published();
        }
    }
    std::lock_guard lock(mutex_);
    return current_ ? current_->startDate : std::nullopt;
}

std::optional<tunnel::OpenVPNMessageResponse>
VPNManager::openVPNMessage(tunnel::OpenVPNMessageRequest request, std::stop_token token) {
    std::shared_ptr<OpenVPNControl> openVPN;
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->type != VPNType::openVPN || !openVPN_) return std::nullopt;
        // The copy keeps the service alive through the send, even if a disconnect drops the field
        // meanwhile.
        openVPN = openVPN_;
    }
    const auto bytes = openVPN->sendMessage(request, token);
    if (!bytes) return std::nullopt;
    try {
        return tunnel::decodeResponse(*bytes);
    } catch (const std::exception&) {
        return std::nullopt; // an answer we cannot read counts as none
    }
}

bool VPNManager::hasCurrentVPN() const {
    std::lock_guard lock(mutex_);
    return current_.has_value();
}

std::optional<VPNType> VPNManager::currentType() const {
    std::lock_guard lock(mutex_);
    // The type is itself optional, so none means either no current VPN or one whose type is not
    // set.
    return current_ ? current_->type : std::nullopt;
}

std::optional<std::string> VPNManager::currentSubID() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->subID : std::nullopt;
}

std::optional<CurrentVPN> VPNManager::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void VPNManager::setCurrent(std::optional<CurrentVPN> current) {
    std::lock_guard lock(mutex_);
    current_ = std::move(current);
    // Published on each call, even when the new value equals the old one.
    published();
}

void VPNManager::setCurrentListener(CurrentListener listener) {
    // Taking the lock means no call to the old listener is still running once it is replaced. The
    // new listener is not told the present value; it hears from the next change on.
    std::lock_guard lock(mutex_);
    currentListener_ = std::move(listener);
}

void VPNManager::published() {
    // The mutex is not recursive, so a listener that called current() from here would lock it
    // twice on the same thread.
    if (currentListener_) currentListener_(current_);
}

VPNStatus VPNManager::adoptedStatus() const {
    std::lock_guard lock(mutex_);
    return adoptedStatus_;
}

bool VPNManager::isNeedTerminated() const {
    std::lock_guard lock(mutex_);
    return isNeedTerminated_;
}

// Sets or clears the mark as one step: flag, line, member and mark count change under one lock, so
// a report cannot see the line of one mark with the member of another.
void VPNManager::setNeedTerminated(bool on, std::optional<std::string> line,
                                   std::optional<std::string> member) {
    std::lock_guard lock(mutex_);
    // The old values are kept because a dropped mark is announced with the line and member it had.
    const auto before = std::move(needTerminatedLine_);
    const auto beforeMember = std::move(needTerminatedMember_);
    const bool wasSet = isNeedTerminated_;
    isNeedTerminated_ = on;
    needTerminatedLine_ = on ? std::move(line) : std::nullopt;
    // Without a given member the mark goes to whoever is signed in at this moment; a later sign-in
    // does not change its owner.
    needTerminatedMember_ = on ? (member ? std::move(member) : signedInMember_) : std::nullopt;
    // Counted for clearing as well as setting, so a report that began earlier notices either
    // change.
    ++terminatedMarks_;
    if (!markListener_) return;
    // Setting is announced each time, also over an earlier mark, which gets no `dropped` of its
    // own. Clearing is announced only if a mark was set.
    if (on)
        markListener_(MarkChange::set, needTerminatedLine_, needTerminatedMember_);
    else if (wasSet)
        markListener_(MarkChange::dropped, before, beforeMember);
}

void VPNManager::setMarkListener(MarkListener listener) {
    std::lock_guard lock(mutex_);
    markListener_ = std::move(listener);
}

std::optional<std::string> VPNManager::needTerminatedLine() const {
    std::lock_guard lock(mutex_);
    return needTerminatedLine_;
}

std::optional<std::string> VPNManager::needTerminatedMember() const {
    std::lock_guard lock(mutex_);
    return needTerminatedMember_;
}

void VPNManager::setSignedInMember(std::optional<std::string> member) {
    std::lock_guard lock(mutex_);
    // The mark is left as it is. beginTerminatedReport compares its member with this one, so a
    // mark of another member waits until that member is signed in again.
    signedInMember_ = std::move(member);
}

std::optional<std::string> VPNManager::signedInMember() const {
    std::lock_guard lock(mutex_);
    return signedInMember_;
}

void VPNManager::endWaits(const std::string& line, const std::optional<std::string>& member) {
    std::lock_guard lock(mutex_);
    // Only passes the news on; the mark itself may already name a newer line and is not touched.
    if (markListener_) markListener_(MarkChange::waiting, line, member);
}

void VPNManager::endReported(const std::string& line, const std::optional<std::string>& member) {
    std::lock_guard lock(mutex_);
    if (markListener_) markListener_(MarkChange::reported, line, member);
}

// A caller that gets true must call endTerminatedReport, also on failure, or the next caller waits
// here for good. A caller that gets false must not call it.
bool VPNManager::beginTerminatedReport() {
    std::unique_lock lock(mutex_);
    // The mark is tested after the wait, not before, because the report just finished may have
    // cleared it.
    terminatedReported_.wait(lock, [&] { return !reportingTerminated_; });
    // Another member's line is never reported with the tokens of the one signed in.
    if (!isNeedTerminated_ || needTerminatedMember_ != signedInMember_) return false;
    reportingTerminated_ = true;
    // Remembers which mark this report is for. If it begins at count 4 and setNeedTerminated moves
    // the count to 5 meanwhile, the end compares 4 with 5 and leaves the newer mark alone.
    reportedMark_ = terminatedMarks_;
    return true;
}

void VPNManager::endTerminatedReport(bool done, bool taken) {
    {
        std::lock_guard lock(mutex_);
        reportingTerminated_ = false;
        // When the report was not done, the mark stays set and a waiting caller can try again.
        if (done && reportedMark_ == terminatedMarks_) {
            isNeedTerminated_ = false;
            const auto line = std::move(needTerminatedLine_);
            const auto member = std::move(needTerminatedMember_);
            // A moved-from optional still counts as holding a value, so it is reset to read as
            // none.
            needTerminatedLine_.reset();
            needTerminatedMember_.reset();
            if (markListener_)
                markListener_(taken ? MarkChange::reported : MarkChange::dropped, line, member);
        }
    }
    // Wakes all waiters: after a failed report one of them takes over, and after a finished one
    // they find the mark gone and return false.
    terminatedReported_.notify_all();
}

bool VPNManager::isDisconnecting() const {
    std::lock_guard lock(mutex_);
    return isDisconnecting_;
}

bool VPNManager::isDebugMode() const {
    std::lock_guard lock(mutex_);
    return isDebugMode_;
}

bool VPNManager::ikev2AutoConnect() const {
    std::lock_guard lock(mutex_);
    return ikev2AutoConnect_;
}

std::optional<tunnel::OpenVPNConfig> VPNManager::openVPNConfig() const {
    std::lock_guard lock(mutex_);
    return openVPNConfig_;
}

bool VPNManager::hasOpenVPNService() const {
    return openVPNService() != nullptr;
}

bool VPNManager::hasIKEv2Service() const {
    return ikev2Service() != nullptr;
}

std::shared_ptr<OpenVPNControl> VPNManager::openVPNService() const {
    std::lock_guard lock(mutex_);
    return openVPN_;
}

std::shared_ptr<IKEv2Control> VPNManager::ikev2Service() const {
    std::lock_guard lock(mutex_);
    return ikev2VPN_;
}

void VPNManager::dropService(VPNType type) {
    // Only the manager's reference goes. A method that copied the pointer earlier can finish its
    // call on the service.
    std::lock_guard lock(mutex_);
    if (type == VPNType::openVPN)
        openVPN_.reset();
    else
        ikev2VPN_.reset();
}

bool VPNManager::openVPNOnDemand() const {
    std::lock_guard lock(mutex_);
    // With no settings stored the rule is assumed to be on, so it is switched off before a stop
    // rather than missed.
    return !openVPNConfig_ || openVPNConfig_->isAutoConnect;
}

void VPNManager::print(const std::string& line) {
    logger_.print(line);
}

// ---- the tunnel side's activation ----

void VPNManager::installSystemExtension() {
    // Does nothing unless both the request object and the bundle identifier are present.
    if (deps_.systemExtensions && deps_.bundleIdentifier)
        deps_.systemExtensions->installSystemExtension(*deps_.bundleIdentifier);
}

void VPNManager::uninstallSystemExtension() {
    if (deps_.systemExtensions && deps_.bundleIdentifier)
        deps_.systemExtensions->uninstallSystemExtension(*deps_.bundleIdentifier);
}

bool VPNManager::isLaunchSysex() const {
    return deps_.systemExtensions && deps_.systemExtensions->isLaunchSysex();
}

// ---- start, stop and removal ----

void VPNManager::prepare(VPNType type, const api::ConnectModel& connectInfo, const std::string& vpnName,
                         const std::optional<crypto::Bytes>& cryptionKey, std::stop_token token) {
    if (type == VPNType::openVPN) {
        // A copy: the line's name, server and key go into this one only, and the stored settings
        // stay as configure() left them.
        auto settings = openVPNConfig();
        if (!settings) throw VPNConnectError::notFoundConnectInfo();
        settings->vpnName = vpnName;
        settings->connectInfo = tunnel::TunnelConnectInfo{connectInfo.serverIP, connectInfo.accessID};
        if (cryptionKey) settings->cryptionKey = std::string(cryptionKey->begin(), cryptionKey->end());
        // The keychain is set up before the profile is saved. The group name is built from the
        // identifier, so "a.b" gives "group.a.b"; without an identifier this step is left out.
        if (deps_.bundleIdentifier)
            keychain_->configure(settings->appName, "group." + *deps_.bundleIdentifier, cryptionKey,
                                 settings->isDebugMode);
        auto openVPN = deps_.services->makeOpenVPN(settings);
        {
            std::lock_guard lock(mutex_);
            // Replaces any earlier service. An adoption still working on the old one then fails
            // its pointer check and writes nothing.
            openVPN_ = openVPN;
        }
        // A disconnect may drop the field meanwhile; the profile is still set up through the
        // service made here, and the start then finds no service.
        openVPN->loadProfile(vpnName, token);
        openVPN->setupProfile(*settings, token);
        return;
    }
    bool autoConnect, debug;
    {
        // Both settings are read under one lock, so they come from the same configure() call.
        std::lock_guard lock(mutex_);
        autoConnect = ikev2AutoConnect_;
        debug = isDebugMode_;
    }
    const auto config = makeIKEv2Config(deps_.bundleIdentifier, vpnName, connectInfo);
    auto ikev2 = deps_.services->makeIKEv2(config, autoConnect, debug);
    {
        std::lock_guard lock(mutex_);
        ikev2VPN_ = ikev2;
    }
    // Tested after the service is stored, so after this throw a removal still finds a service to
    // work with.
    if (!config) throw VPNConnectError::notFoundConnectInfo();
    ikev2->setup(*config, token);
}

// At most one of the two pointers is set, according to the type. They are held to the end, so the
// calls after the pause stay valid even if a disconnect drops the field.
void VPNManager::startVPN(VPNType type, std::stop_token token) {
    const auto openVPN = type == VPNType::openVPN ? openVPNService() : nullptr;
    const auto ikev2 = type == VPNType::ikev2 ? ikev2Service() : nullptr;
    // The prepared profile names the line: known before the start, so the line is never current
    // without it, and the screens never see a running tunnel they cannot place.
    std::optional<std::string> name;
    if (openVPN)
        name = openVPN->profileName();
    else if (ikev2)
        name = ikev2->profileName();
    setCurrent(CurrentVPN{type, name, std::nullopt});
    // Thrown after the line was made current, so the listener has already heard of the attempt,
    // and clearing it is left to a later call such as stopVPN.
    if (!openVPN && !ikev2) throw VPNConnectError::notFoundService(type);
    trace::mark("start-request");
    if (openVPN)
        openVPN->start(token);
    else
        ikev2->start(token);
    trace::mark("start-reply");
    clock_.sleepFor(token, kStartPause);

    std::optional<Date> date;
    if (openVPN) {
        name = openVPN->profileName();
        date = openVPN->connectedDate();
    } else {
        name = ikev2->profileName();
        date = ikev2->connectedDate();
    }
    std::lock_guard lock(mutex_);
    // A disconnect during the three-second pause clears current_, and this check keeps the ended
    // line from coming back. A change to the other type is left alone too.
    if (current_ && current_->type == type) {
        // The name is replaced only if the service gives one, so the name set before the start is
        // not lost.
        if (name) current_->subID = name;
        current_->startDate = date;
        published();
    }
}

void VPNManager::removeVPN(VPNType type, std::stop_token token) {
    end(type, Ending::remove, token);
}

void VPNManager::stopVPN(VPNType type, std::stop_token token) {
    end(type, Ending::stop, token);
}

// Shared path of removeVPN and stopVPN. The current VPN is cleared first, even if no service is
// stored, so the screens stop showing the line before the slow calls begin.
void VPNManager::end(VPNType type, Ending ending, std::stop_token token) {
    setCurrent(std::nullopt);
    const bool removing = ending == Ending::remove;
    if (type == VPNType::openVPN) {
        const auto openVPN = openVPNService();
        if (!openVPN) return;
        // The on-demand rule goes off before the stop, because a rule still on could bring the
        // tunnel up again.
        if (openVPNOnDemand()) {
            disableOnDemand(VPNType::openVPN, token);
            // OpenVPN waits 1 s before a removal and 200 ms before a plain stop.
            clock_.sleepFor(token, removing ? std::chrono::milliseconds(kOpenVPNOnDemandPause) : kShortPause);
        }
        if (removing)
            openVPN->stopAndRemoveProfiles(token);
        else
            openVPN->stopAll(token);
        // Reached only when the stop did not throw. After a failure the service stays stored and
        // another attempt can use it.
        dropService(VPNType::openVPN);
        keychain_->deleteStatus();
        return;
    }
    const auto ikev2 = ikev2Service();
    if (!ikev2) return;
    if (ikev2AutoConnect()) {
        disableOnDemand(VPNType::ikev2, token);
        clock_.sleepFor(token, kShortPause);
    }
    if (removing)
        ikev2->stopAndRemove(token);
    else
        ikev2->stopTunnel();
    dropService(VPNType::ikev2);
}

void VPNManager::disableOnDemand(VPNType type, std::stop_token token) {
    if (type == VPNType::openVPN) {
        if (const auto openVPN = openVPNService()) openVPN->disableOnDemand(token);
    } else if (const auto ikev2 = ikev2Service()) {
        ikev2->disableOnDemand(false, token);
    }
}

void VPNManager::disconnect() {
    {
        std::lock_guard lock(mutex_);
        // The test and the set share one lock, so of two callers arriving together exactly one
        // does the work.
        if (isDisconnecting_) return;
        isDisconnecting_ = true;
    }
    // Not bound to the caller: a cancelled caller still waits for the end.
    const std::stop_token never;
    for (auto type : allVPNTypes) {
        try {
            removeVPN(type, never);
            clock_.sleepFor(never, kShortPause);
            // removeVPN drops the service when it finds one; dropping again after the pause also
            // clears one stored in the meantime.
            dropService(type);
        } catch (...) {
            // Caught inside the loop, so a failure with one kind is logged and the other kind
            // still gets its turn.
            const auto d = describeError(std::current_exception());
            print(d.domain + "(" + std::to_string(d.code) + "): " + d.description);
        }
    }
    std::lock_guard lock(mutex_);
    isDisconnecting_ = false;
}

// Unlike removeVPN, this makes a service when none is stored, so profiles saved by an earlier run
// are removed too.
void VPNManager::resetProfiles(std::stop_token token) {
    std::exception_ptr lastError;
    for (auto type : allVPNTypes) {
        try {
            if (type == VPNType::ikev2) {
                std::shared_ptr<IKEv2Control> ikev2;
                bool autoConnect, debug;
                {
                    std::lock_guard lock(mutex_);
                    autoConnect = ikev2AutoConnect_;
                    debug = isDebugMode_;
                    // Made under the lock, so two threads cannot each make one and lose the
                    // other's.
                    if (!ikev2VPN_) ikev2VPN_ = deps_.services->makeIKEv2(std::nullopt, autoConnect, debug);
                    ikev2 = ikev2VPN_;
                }
                if (autoConnect) {
                    ikev2->disableOnDemand(false, token);
                    clock_.sleepFor(token, kShortPause);
                }
                ikev2->stopAndRemove(token);
                dropService(VPNType::ikev2);
            } else {
                std::shared_ptr<OpenVPNControl> openVPN;
                {
                    std::lock_guard lock(mutex_);
                    if (!openVPN_) openVPN_ = deps_.services->makeOpenVPN(openVPNConfig_);
                    openVPN = openVPN_;
                }
                // Loads the saved profiles without naming one, before the on-demand rule and the
                // removal work on them.
                openVPN->loadProfile(std::nullopt, token);
                if (openVPNOnDemand()) {
                    openVPN->disableOnDemand(token);
                    clock_.sleepFor(token, kShortPause);
                }
                openVPN->stopAndRemoveProfiles(token);
                keychain_->deleteStatus();
            }
        } catch (...) {
            // Kept for the end, so one kind's failure does not stop the other's removal. If both
            // fail, the later error replaces the earlier one.
            lastError = std::current_exception();
            if (isDebugMode()) print(describeError(lastError).description);
        }
        clock_.sleepFor(token, kResetPause); // a cancellation here ends the reset at once
    }
    {
        std::lock_guard lock(mutex_);
        // The state is cleared before the error is thrown, so a failed removal does not leave a
        // line shown as current.
        openVPN_.reset();
        current_.reset();
        published();
    }
    if (lastError) std::rethrow_exception(lastError);
}

// Only asks the tunnel to stop. The current VPN, the stored service and the on-demand rule stay as
// they are, unlike with stopVPN.
void VPNManager::stop(VPNType type, std::stop_token token) {
    if (type == VPNType::openVPN) {
        if (const auto openVPN = openVPNService()) openVPN->stop(token);
    } else if (const auto ikev2 = ikev2Service()) {
        ikev2->stop(token);
    }
}

// Removes profiles through the stored service and does nothing without one; the service stays
// stored and the current VPN is not cleared.
void VPNManager::removeProfiles(VPNType type, std::stop_token token) {
    if (type == VPNType::openVPN) {
        if (const auto openVPN = openVPNService()) openVPN->removeProfiles(token);
    } else if (const auto ikev2 = ikev2Service()) {
        ikev2->remove(token);
    }
}

} // namespace vorka::vpncontrol
