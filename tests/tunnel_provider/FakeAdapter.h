/*
 * Provides test doubles for the engine and the network watcher, both driven from the test's side.
 * The adapter holds its script by shared pointer, so the record outlives the adapter. Both doubles
 * guard their state with a mutex, so calls and inspection may come from different threads.
 */
#pragma once

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorka::test {

// What a scripted adapter does and what it was asked, shared between the adapter the provider
// made and the test.
struct AdapterScript {
    // Guards the fields below; a test that touches them directly while the adapter may be in use
    // must hold it.
    std::mutex mutex;
    int refusals = 0;           // apply() refuses this many times before it accepts
    int credentialRefusals = 0; // provide() likewise
    bool autologin = false;     // the evaluation's answer
    std::vector<std::string> calls;
    std::vector<tunnel::OpenVPNConfiguration> configurations;
    std::vector<tunnel::OpenVPNCredentials> credentials;
    // Not owned: it must stay valid until replaced or cleared, as connect() may call it.
    tunnel::OpenVPNAdapterDelegate* delegate = nullptr;

    // Returns a copy, so the caller can examine it while further calls are recorded.
    std::vector<std::string> callList() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// An engine that connects at once (CONNECTED right after connect) unless told to refuse.
class FakeAdapter final : public tunnel::OpenVPNAdapter {
public:
    // With announceConnected false, connect() is recorded but sends no event.
    explicit FakeAdapter(std::shared_ptr<AdapterScript> script, bool announceConnected = false)
        : script_(std::move(script)), announceConnected_(announceConnected) {}

    void setDelegate(tunnel::OpenVPNAdapterDelegate* delegate) override;
    tunnel::OpenVPNConfigurationEvaluation apply(const tunnel::OpenVPNConfiguration& configuration) override;
    void provide(const tunnel::OpenVPNCredentials& credentials) override;
    void connect() override;
    void disconnect() override;
    void pause(const std::string& reason) override;
    void resume() override;
    void reconnect(std::chrono::milliseconds after) override;

private:
    void note(std::string call);
    std::shared_ptr<AdapterScript> script_;
    bool announceConnected_;
};

// Tracking means having a non-empty callback: starting again replaces it, stopping clears it, and
// the server address survives both.
class FakeReachability final : public net::ReachabilityTracker {
public:
    void startTracking(std::function<void(int)> callback) override {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    bool isTracking() const override {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(callback_);
    }
    void stopTracking() override {
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
    }
    void setServer(const std::string& address) override {
        std::lock_guard lock(mutex_);
        server_ = address;
    }
    std::string server() const {
        std::lock_guard lock(mutex_);
        return server_;
    }
    // Runs the callback on the caller's thread, outside the lock, so it may stop tracking or read
    // the server. A stop that comes after the copy does not hold back that report.
    void report(int status) {
        std::function<void(int)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
        }
        if (callback) callback(status);
    }

private:
    mutable std::mutex mutex_;
    std::function<void(int)> callback_;
    std::string server_;
};

} // namespace vorka::test
