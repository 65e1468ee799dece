/*
 * Writes each call into the shared script and answers as the script dictates, so a test holding
 * the same script can steer the adapter and read back what it was asked. Script access goes
 * through the script's mutex, and a refused call is recorded before it throws.
 */
#include "tests/tunnel_provider/FakeAdapter.h"

namespace vorka::test {

void FakeAdapter::note(std::string call) {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back(std::move(call));
}

void FakeAdapter::setDelegate(tunnel::OpenVPNAdapterDelegate* delegate) {
    std::lock_guard lock(script_->mutex);
    script_->delegate = delegate;
}

tunnel::OpenVPNConfigurationEvaluation FakeAdapter::apply(const tunnel::OpenVPNConfiguration& configuration) {
    std::lock_guard lock(script_->mutex);
    // Pushed directly because the lock is already held: note() would take the same non-recursive
    // mutex again.
    script_->calls.push_back("apply");
    script_->configurations.push_back(configuration);
    if (script_->refusals > 0) {
        // With refusals at 2, two calls throw and the third returns the evaluation.
        --script_->refusals;
        throw tunnel::OpenVPNAdapterError("profile refused", false);
    }
    return {script_->autologin};
}

void FakeAdapter::provide(const tunnel::OpenVPNCredentials& credentials) {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back("provide");
    script_->credentials.push_back(credentials);
    if (script_->credentialRefusals > 0) {
        --script_->credentialRefusals;
        throw tunnel::OpenVPNAdapterError("credentials refused", false);
    }
}

void FakeAdapter::connect() {
    note("connect");
    if (!announceConnected_) return;
    // The delegate is called after the lock is released, so its handler can call back into this
    // adapter without deadlocking.
    tunnel::OpenVPNAdapterDelegate* delegate = nullptr;
    {
        std::lock_guard lock(script_->mutex);
        delegate = script_->delegate;
    }
    if (delegate) delegate->onAdapterEvent(tunnel::adapter_event::connected, std::string("CONNECTED"));
}

void FakeAdapter::disconnect() {
    note("disconnect");
}
void FakeAdapter::pause(const std::string& reason) {
    note("pause:" + reason);
}
void FakeAdapter::resume() {
    note("resume");
}
void FakeAdapter::reconnect(std::chrono::milliseconds after) {
    note("reconnect:" + std::to_string(after.count()));
}

} // namespace vorka::test
