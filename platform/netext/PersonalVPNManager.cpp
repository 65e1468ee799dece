/*
 * Keeps an editable copy of the personal VPN configuration and passes load, save, remove, start
 * and stop on to vpnd as requests. The getters and setters touch only the copy, under mutex_; an
 * edit reaches vpnd when saveToPreferences sends the whole configuration. Requests and keyring
 * lookups run without the mutex, so a slow answer does not block the accessors. Connection state
 * is not kept here: it is read from the client, and PersonalVPNConnection forwards to the
 * manager's virtual methods.
 */
#include "platform/netext/PersonalVPNManager.h"

#include "platform/crypto/Base64.h"
#include "platform/netext/VPNError.h"

namespace vorka::netext {

using nlohmann::json;
using Code = VPNError::Code;

namespace {
const std::string personal(kPersonalIdentifier);

std::string bytesText(const secrets::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

PersonalVPNManager::PersonalVPNManager(std::shared_ptr<VpndClient> client, secrets::KeychainStore& keychain)
    : client_(std::move(client)), keychain_(&keychain) {}

PersonalVPNManager& PersonalVPNManager::shared() {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static PersonalVPNManager manager(VpndClient::shared(), secrets::KeychainStore::shared());
    return manager;
}

void PersonalVPNManager::loadFromPreferences(std::stop_token token) {
    const json reply = client_->request(op::personalLoad, json::object(), token);
    PersonalConfiguration loaded;
    try {
        const auto& view = reply.at("configuration");
        // A null configuration means nothing is saved, so loaded keeps its defaults and replaces
        // the copy with an empty one.
        if (!view.is_null()) loaded = view.get<PersonalConfiguration>();
    } catch (const json::exception& e) {
        throw VPNError(Code::configurationReadWriteFailed,
                       std::string("unreadable configuration: ") + e.what());
    }
    // Locked only after the reply has been parsed: a failed request or an unreadable reply throws
    // before the copy is touched.
    std::lock_guard lock(mutex_);
    // The reference is the app's own: vpnd never holds it, so a reload keeps it.
    if (loaded.protocol && configuration_.protocol)
        loaded.protocol->passwordReference = configuration_.protocol->passwordReference;
    configuration_ = std::move(loaded);
}

void PersonalVPNManager::saveToPreferences(std::stop_token token) {
    // Work goes on with a snapshot, so edits made during the save wait for the next one.
    // configuration() takes mutex_ itself, and std::mutex is not recursive, so this must not be
    // called with the lock held.
    const PersonalConfiguration snapshot = configuration();
    json secret = nullptr;
    json certificate = nullptr;
    try {
        // Without a reference the secret travels as null; with one, a missing item stops the save
        // before anything is sent to vpnd.
        if (snapshot.protocol && snapshot.protocol->passwordReference) {
            auto bytes = keychain_->passwordForReference(*snapshot.protocol->passwordReference);
            if (!bytes) throw VPNError(Code::configurationInvalid, "the password item is gone");
            secret = crypto::base64Encode(bytesText(*bytes));
        }
        // The certificate is looked up by the configuration's name, not by a reference. Finding
        // none is no error, unlike a missing password: it is sent as null.
        if (snapshot.protocol && snapshot.localizedDescription)
            if (auto stored = keychain_->findCertificate(*snapshot.localizedDescription))
                certificate = crypto::base64Encode(bytesText(stored->der));
    } catch (const secrets::KeychainError& e) {
        throw VPNError(Code::configurationInvalid, std::string("keyring: ") + e.what());
    }
    client_->request(op::personalSave,
                     json{{"configuration", snapshot}, {"secret", secret}, {"certificate", certificate}},
                     token);
}

void PersonalVPNManager::removeFromPreferences(std::stop_token token) {
    client_->request(op::personalRemove, json::object(), token);
    // Reached only when the request did not throw, so a refused removal leaves the client's record
    // alone. The in-memory copy stays as it was in both cases.
    client_->forget(personal);
}

// The getters return copies made under the lock, so changing a result has no effect until it is
// set again. A get followed by a set takes the lock twice, and a change made by another thread in
// between is overwritten.
PersonalConfiguration PersonalVPNManager::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}
std::optional<std::string> PersonalVPNManager::localizedDescription() const {
    std::lock_guard lock(mutex_);
    return configuration_.localizedDescription;
}
void PersonalVPNManager::setLocalizedDescription(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    configuration_.localizedDescription = std::move(description);
}
std::optional<IKEv2Protocol> PersonalVPNManager::protocolConfiguration() const {
    std::lock_guard lock(mutex_);
    return configuration_.protocol;
}
void PersonalVPNManager::setProtocolConfiguration(std::optional<IKEv2Protocol> protocol) {
    std::lock_guard lock(mutex_);
    configuration_.protocol = std::move(protocol);
}
std::vector<OnDemandRule> PersonalVPNManager::onDemandRules() const {
    std::lock_guard lock(mutex_);
    return configuration_.onDemandRules;
}
void PersonalVPNManager::setOnDemandRules(std::vector<OnDemandRule> rules) {
    std::lock_guard lock(mutex_);
    configuration_.onDemandRules = std::move(rules);
}
bool PersonalVPNManager::isOnDemandEnabled() const {
    std::lock_guard lock(mutex_);
    return configuration_.onDemandEnabled;
}
void PersonalVPNManager::setOnDemandEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    configuration_.onDemandEnabled = enabled;
}
bool PersonalVPNManager::isEnabled() const {
    std::lock_guard lock(mutex_);
    return configuration_.enabled;
}
void PersonalVPNManager::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    configuration_.enabled = enabled;
}

void PersonalVPNManager::setConfiguration(PersonalConfiguration configuration) {
    std::lock_guard lock(mutex_);
    configuration_ = std::move(configuration);
}

// The protected default constructor leaves client_ null, so a subclass built with it needs its own
// override of this, and of the connected date, start and stop as well.
VPNStatus PersonalVPNManager::connectionStatus() const {
    return client_->status(personal).status;
}

std::optional<std::chrono::system_clock::time_point> PersonalVPNManager::connectionConnectedDate() const {
    return client_->status(personal).connectedDate;
}

std::optional<ConnectionFailure> PersonalVPNManager::connectionFailure() const {
    // A stand-in without vpnd has no reason to tell.
    if (!client_) return std::nullopt;
    const auto status = client_->status(personal);
    // The reason decides whether there is a failure at all; the kind in status.failure is passed
    // on only together with it.
    if (!status.reason) return std::nullopt;
    return ConnectionFailure{*status.reason, status.failure};
}

// Errors from the request reach the caller here, while stopConnection swallows VPNError.
void PersonalVPNManager::startConnection(std::stop_token token) {
    client_->request(op::personalStart, json::object(), token);
}

void PersonalVPNManager::stopConnection() {
    try {
        client_->request(op::personalStop, json::object());
    } catch (const VPNError&) {
        // Nothing to stop, or nobody to ask: either way no connection runs through us.
    }
}

// These calls go through the manager's virtual methods, so a subclass that overrides them also
// changes what its connection() reports and does.
VPNStatus PersonalVPNConnection::status() const {
    return manager_.connectionStatus();
}

std::optional<std::chrono::system_clock::time_point> PersonalVPNConnection::connectedDate() const {
    return manager_.connectionConnectedDate();
}

std::optional<std::string> PersonalVPNConnection::failureReason() const {
    // Taken from failure(), so the text and the kind come from the same source.
    const auto failed = failure();
    return failed ? std::optional(failed->reason) : std::nullopt;
}

std::optional<ConnectionFailure> PersonalVPNConnection::failure() const {
    return manager_.connectionFailure();
}

void PersonalVPNConnection::startVPNTunnel(std::stop_token token) {
    manager_.startConnection(token);
}

void PersonalVPNConnection::stopVPNTunnel() {
    manager_.stopConnection();
}

} // namespace vorka::netext
