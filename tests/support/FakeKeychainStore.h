/*
 * Replaces the desktop keyring with a map in memory, under keys that join service and account with
 * "|". One mutex guards the map, the log and the switches a test flips to make calls throw or to
 * hold deletions back. Held deletions and the test meet at one condition variable. Calls for
 * references and certificates find and keep nothing.
 */
#pragma once

#include "platform/secrets/KeychainStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A keyring in memory that records what is done to it and can be told to refuse. Like the real
// one it may be used from several threads at once (the app reaches it in the background).
class FakeKeychainStore final : public vorka::secrets::KeychainStore {
public:
    using Key = vorka::secrets::PasswordKey;
    using Bytes = vorka::secrets::Bytes;

    void setPassword(const Key& key, const Bytes& secret) override {
        std::lock_guard lock(mutex);
        // Logged before the refusal is checked, so a refused write leaves a log entry but no item.
        log.push_back("set " + key.service);
        if (refuseWrites)
            throw vorka::secrets::KeychainError(vorka::secrets::KeychainError::Code::locked, "locked");
        items[key.service + "|" + key.account] = secret;
    }
    std::optional<Bytes> password(const Key& key) override {
        std::lock_guard lock(mutex);
        // A refused read throws, while a missing item gives nullopt, so a caller can tell the two
        // apart.
        if (refuseReads)
            throw vorka::secrets::KeychainError(vorka::secrets::KeychainError::Code::unavailable, "gone");
        const auto it = items.find(key.service + "|" + key.account);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    std::optional<vorka::secrets::ItemReference> passwordReference(const Key&) override {
        return std::nullopt;
    }
    std::optional<Bytes> passwordForReference(const vorka::secrets::ItemReference&) override {
        return std::nullopt;
    }
    bool deletePassword(const Key& key) override {
        std::unique_lock lock(mutex);
        // A keyring that answers late: the deletion waits for the test to let it through.
        ++deletesArrived;
        changed.notify_all();
        // The wait gives up the mutex, so other calls can get in, among them the
        // setHoldDeletes(false) that ends it. Until then the item can still be read and the log
        // shows no deletion.
        changed.wait(lock, [&] { return !holdDeletes; });
        log.push_back("delete " + key.service);
        return items.erase(key.service + "|" + key.account) > 0;
    }
    std::optional<vorka::secrets::StoredCertificate> findCertificate(const std::string&) override {
        return std::nullopt;
    }
    vorka::secrets::ItemReference addCertificate(const std::string&, const Bytes&) override { return {}; }
    bool deleteItem(const vorka::secrets::ItemReference&) override { return false; }

    void setHoldDeletes(bool on) {
        std::lock_guard lock(mutex);
        holdDeletes = on;
        changed.notify_all();
    }
    int arrivedDeletes() const {
        std::lock_guard lock(mutex);
        return deletesArrived;
    }

    // Skips the log and the refuse switches. The account is empty: put("vpn", "x") fills "vpn|",
    // the same entry text("vpn") reads.
    void put(const std::string& service, const std::string& text) {
        std::lock_guard lock(mutex);
        items[service + "|"] = Bytes(text.begin(), text.end());
    }
    std::optional<std::string> text(const std::string& service) const {
        std::lock_guard lock(mutex);
        const auto it = items.find(service + "|");
        if (it == items.end()) return std::nullopt;
        return std::string(it->second.begin(), it->second.end());
    }

    // A test that reads items or log directly while other threads are at work must hold this.
    mutable std::mutex mutex;
    std::map<std::string, Bytes> items;
    std::vector<std::string> log;
    bool refuseWrites = false;
    bool refuseReads = false;
    bool holdDeletes = false;
    int deletesArrived = 0;
    std::condition_variable changed;
};
