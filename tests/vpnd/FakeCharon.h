/*
 * Plays charon's side of the vici socket for tests of vpnd, and reads vpnd's status events at the
 * other end. One background thread owns the connections and runs a poll loop; the test's thread
 * only changes fields under the mutex and, where a change must act at once, writes a byte to a
 * pipe the loop polls. Requests coming in are recorded and signalled through a condition variable,
 * which is what the waiting calls sleep on. A request is either answered at once or parked until a
 * later pass finds its hold lifted or its connection dropped.
 */
#pragma once

#include "VpndTestBed.h"
#include "platform/ipc/UnixSocket.h"
#include "tests/support/TempFolder.h"
#include "vpnd/ikev2/vici/Packet.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {

using vici::Packet;
using vici::PacketType;

// Answers every command with success (and empty lists where vpnd reads one); a held command is
// answered once the test releases it ("terminate", or "terminate vorka-0" for one connection's). list-sas and
// list-conns list what the test scripts.
class FakeCharon {
public:
    FakeCharon() {
        path_ = dir_.string() + "/charon.vici";
        ipc::UnixSocket::ListenOptions options;
        options.mode.reset(); // the test's own folder guards it
        listener_ = ipc::UnixSocket::listenOn(path_, options);
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        // Started in the body, when all members are built: serve() uses the mutex and the sets,
        // which are declared after thread_. The pipe must exist by now too, since the loop polls
        // it.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeCharon() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The loop polls without a timeout, so without this byte the join could wait forever. The
        // pipe is closed only after the join because the thread still reads it.
        wake();
        thread_.join();
        for (int fd : wake_)
            ::close(fd);
    }

    const std::string& path() const { return path_; }
    void hold(const std::string& command) {
        std::lock_guard lock(mutex_);
        // Looked up when a request arrives, so a command must be held before vpnd sends it; one
        // already answered is not affected.
        held_.insert(command);
    }
    void release(const std::string& command) {
        {
            std::lock_guard lock(mutex_);
            // Takes the same string that was held. A parked command goes on waiting while either
            // its bare name or its name with the connection is still held.
            held_.erase(command);
        }
        wake();
    }
    // Closes the connections waiting on the held command, as a charon that dies does.
    void drop(const std::string& command) {
        {
            std::lock_guard lock(mutex_);
            // Matched against the bare command name and used for one pass only. The hold itself
            // stays, so the next such command is parked again.
            dropping_.insert(command);
        }
        wake();
    }
    // From now on, every new connection is closed as soon as it is made (charon restarting).
    void refuse(bool refusing) {
        std::lock_guard lock(mutex_);
        // No wake is needed, as the flag is read when a connection is accepted. Connections
        // already open stay open.
        refusing_ = refusing;
    }
    // From now on the command fails with charon's `message`.
    void failWith(const std::string& command, std::string message) {
        std::lock_guard lock(mutex_);
        // Read when the answer is made, so a command parked earlier and released after this call
        // fails as well.
        failures_[command] = std::move(message);
    }
    // get-shared lists these secrets' ids from now on.
    void listShared(std::vector<std::string> ids) {
        std::lock_guard lock(mutex_);
        shared_ = std::move(ids);
    }
    // list-sas lists these IKE SAs of the connection `name` from now on, one list-sa event each.
    void listSas(const std::string& name, std::vector<vici::Message> sas) {
        std::lock_guard lock(mutex_);
        // Replaces the earlier script, name included: one connection's SAs are listed at a time.
        sas_ = {name, std::move(sas)};
    }
    // list-conns lists the connection `name` from now on (empty: none).
    void listConn(std::string name) {
        std::lock_guard lock(mutex_);
        conn_ = std::move(name);
    }
    // Forgets the commands seen so far.
    void forget() {
        std::lock_guard lock(mutex_);
        // Makes seen() wait for a fresh command. Registrations for events are kept, so
        // registered() still holds afterwards.
        seen_.clear();
        order_.clear();
    }
    // Sends the event to every connection registered for it.
    void emit(const std::string& name, vici::Message message) {
        {
            std::lock_guard lock(mutex_);
            // Sent by the loop's thread in the order queued. An event nobody is registered for
            // when the loop gets to it is discarded, so wait for registered() before emitting.
            outbox_.push_back({PacketType::event, name, std::move(message)});
        }
        wake();
    }
    // Whether a connection has registered for the event within the time given.
    bool registered(const std::string& name, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // Returns at once if the registration has already come. It stays true after the peer
        // unregisters or closes, because nothing is taken out of registered_.
        return changed_.wait_for(lock, timeout, [&] { return registered_.count(name) > 0; });
    }
    // list-certs lists this certificate (DER) from now on.
    void holdCertificate(std::string der) {
        std::lock_guard lock(mutex_);
        certificate_ = std::move(der);
    }
    // The commands in the order they came, from every connection.
    std::vector<std::string> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    // Whether vpnd sent the command (since the start) within the time given.
    bool seen(const std::string& command, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // Also takes the longer form with the connection or secret, such as "terminate vorka-0".
        // The loop holds the mutex until it has answered or parked the request, so by the time
        // this returns true one of the two has been done.
        return changed_.wait_for(lock, timeout, [&] { return seen_.count(command) > 0; });
    }

private:
    // The byte stays in the pipe until read, so a wake sent while the loop is busy is not lost:
    // the next poll returns at once. The odd cast keeps the compiler quiet about the unused
    // result.
    void wake() { (void)!::write(wake_[1], "x", 1); }

    // Call with mutex_ held, as it reads what the test scripted. Events go out before the
    // response, since the response ends a streamed listing: two scripted SAs give two list-sa
    // events and then success. MSG_NOSIGNAL keeps a peer that has gone from killing the test
    // process with SIGPIPE.
    void answer(int fd, const std::string& command) {
        const auto event = [fd](const char* name, const vici::Message& message) {
            const std::string bytes = vici::encodePacket({PacketType::event, name, message});
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        };
        if (command == "list-certs" && !certificate_.empty()) {
            vici::Message cert;
            cert.addValue("type", "X509").addValue("data", certificate_);
            event("list-cert", cert);
        }
        if (command == "list-sas")
            for (const auto& sa : sas_.second)
                event("list-sa", vici::Message().addSection(sas_.first, sa));
        if (command == "list-conns" && !conn_.empty())
            event("list-conn", vici::Message().addSection(conn_, vici::Message()));
        // The commands that read a list are matched before the scripted failures, so failWith()
        // has no effect on those three.
        vici::Message message;
        if (command == "get-shared")
            message.addList("keys", shared_);
        else if (command == "get-keys")
            message.addList("keys", {});
        else if (command == "get-authorities")
            message.addList("authorities", {});
        else if (const auto failure = failures_.find(command); failure != failures_.end())
            message.addValue("success", "no").addValue("errmsg", failure->second);
        else
            message.addValue("success", "yes");
        const std::string bytes = vici::encodePacket({PacketType::cmdResponse, {}, message});
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Each pass polls, accepts, drains the pipe, reads the peers, and then sends queued events,
    // drops and releases. The last three run on every pass, whatever woke it.
    void serve() {
        std::map<int, vici::PacketReader> peers;
        // For a terminate of vorka-0, command is "terminate" and named is "terminate vorka-0";
        // without an "ike" value both are the bare name.
        struct Parked {
            int fd;
            std::string command, named;
        };
        std::vector<Parked> parked;
        for (;;) {
            // Rebuilt on each pass because peers come and go. The listener is always at 0 and the
            // pipe at 1, so peers start at 2; one accepted in this pass is polled from the next.
            std::vector<pollfd> fds = {{listener_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const auto& [fd, reader] : peers)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
            }
            if (fds[0].revents) {
                const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(mutex_);
                if (refusing_)
                    ::close(fd);
                else
                    peers.emplace(fd, vici::PacketReader());
            }
            // Several wakes may be taken in one read, which loses nothing, as the state they
            // announce lies in the shared fields. Any bytes left over just cause another pass.
            if (fds[1].revents) {
                char c[64];
                (void)!::read(wake_[0], c, sizeof c);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const int fd = fds[i].fd;
                char buffer[8192];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(fd);
                    peers.erase(fd);
                    // The kernel gives out closed descriptor numbers again, so an entry left here
                    // or in parked would send this peer's events or answers to a later connection.
                    std::erase_if(listeners_, [fd](const auto& l) { return l.second == fd; });
                    std::erase_if(parked, [fd](const Parked& p) { return p.fd == fd; });
                    continue;
                }
                auto& reader = peers.at(fd);
                // A stream keeps no packet borders: one recv may bring part of a packet or
                // several, hence the reader per peer and the inner loop.
                reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                while (auto packet = reader.next()) {
                    if (packet->type == PacketType::eventRegister) {
                        std::lock_guard lock(mutex_);
                        listeners_.emplace(packet->name, fd);
                        registered_.insert(packet->name);
                        changed_.notify_all();
                    }
                    // Needs no lock, since only this thread uses listeners_; registered_ above is
                    // shared with the test.
                    if (packet->type == PacketType::eventUnregister) listeners_.erase({packet->name, fd});
                    if (packet->type == PacketType::eventRegister ||
                        packet->type == PacketType::eventUnregister) {
                        const std::string bytes = vici::encodePacket({PacketType::eventConfirm, {}, {}});
                        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                        continue;
                    }
                    if (packet->type != PacketType::cmdRequest) continue;
                    std::lock_guard lock(mutex_);
                    seen_.insert(packet->name);
                    // With the connection or secret it names: "terminate vorka-0".
                    if (const auto* ike = packet->message.value("ike"))
                        seen_.insert(packet->name + " " + *ike);
                    if (const auto* id = packet->message.value("id")) seen_.insert(packet->name + " " + *id);
                    if (const auto* named = packet->message.value("name"))
                        seen_.insert(packet->name + " " + *named);
                    // Bare names only, once per request, while seen_ may gain several forms of the
                    // same one.
                    order_.push_back(packet->name);
                    changed_.notify_all();
                    const auto* ike = packet->message.value("ike");
                    // Holding "terminate vorka-0" parks that connection's terminate and lets one
                    // for vorka-1 be answered; holding "terminate" parks both.
                    if (held_.count(packet->name) || (ike && held_.count(packet->name + " " + *ike)))
                        parked.push_back({fd, packet->name, ike ? packet->name + " " + *ike : packet->name});
                    else
                        answer(fd, packet->name);
                }
            }
            std::lock_guard lock(mutex_);
            // Comes after the peers were read, so a registration that arrived in this same pass
            // already gets the event.
            for (const auto& packet : outbox_) {
                const std::string bytes = vici::encodePacket(packet);
                for (const auto& [name, fd] : listeners_)
                    if (name == packet.name) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            outbox_.clear();
            // Drops go before releases: a command both dropped and released before this pass has
            // its connection closed and gets no answer.
            std::erase_if(parked, [&](const Parked& p) {
                if (!dropping_.count(p.command)) return false;
                ::close(p.fd);
                peers.erase(p.fd);
                std::erase_if(listeners_, [fd = p.fd](const auto& l) { return l.second == fd; });
                return true;
            });
            dropping_.clear();
            std::erase_if(parked, [&](const Parked& p) {
                if (held_.count(p.command) || held_.count(p.named)) return false;
                answer(p.fd, p.command);
                return true;
            });
        }
        // Parked requests need no closing of their own, as their descriptors are still among the
        // peers.
        for (const auto& [fd, reader] : peers)
            ::close(fd);
    }

    // Declared first, so the folder outlives the listener whose socket lies in it.
    TempFolder dir_{"vorka-charon"};
    std::string path_;
    ipc::UnixSocket listener_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_, seen_, dropping_;
    bool refusing_ = false;
    std::vector<std::string> shared_;
    std::map<std::string, std::string> failures_;
    std::vector<std::string> order_;
    std::string certificate_;
    std::pair<std::string, std::vector<vici::Message>> sas_;
    std::string conn_;
    bool stopping_ = false;
    // Pairs of event name and descriptor; being a set, a repeated registration does not make an
    // event go out twice.
    std::set<std::pair<std::string, int>> listeners_;
    std::set<std::string> registered_;
    std::vector<Packet> outbox_;
};

// An IKE SA as charon lists it, with a CHILD_SA of reqid `reqid` installed when one is given.
inline vici::Message listedSa(const std::string& state, const char* reqid = nullptr) {
    vici::Message ike;
    ike.addValue("uniqueid", "1").addValue("state", state);
    // Listed only for an SA that has come up; a "CONNECTING" one, for example, has no such value.
    if (state == "ESTABLISHED" || state == "REKEYING") ike.addValue("established", "30");
    if (reqid)
        ike.addSection("child-sas",
                       vici::Message().addSection(
                           "bed-1", vici::Message().addValue("state", "INSTALLED").addValue("reqid", reqid)));
    return ike;
}

// One connection's status events in the order vpnd published them.
class Statuses {
    using json = nlohmann::json;

public:
    explicit Statuses(const std::string& socketPath) : raw_(socketPath) {
        raw_.sendLine(json{{"id", 1}, {"op", "subscribe"}}.dump());
        // Lines that come before the reply to id 1 are thrown away and appear neither in reach()
        // nor in seen().
        for (auto m = raw_.receive(); m; m = raw_.receive())
            if (m->value("id", 0) == 1) return;
        throw std::runtime_error("not subscribed");
    }
    // Reads on until IDENTIFIER reports STATUS; false when it does not in time.
    bool reach(const std::string& identifier, int status, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->first == identifier && it->second == status) {
                    // Uses up the match and everything before it, other identifiers' events too.
                    // With a:1, b:2, a:3 pending, reaching a:3 empties the list, and b:2 is then
                    // found only if reported again.
                    pending_.erase(pending_.begin(), std::next(it));
                    return true;
                }
            // Measured against one fixed deadline, so a stream of unrelated events cannot stretch
            // the wait. Events read before a timeout stay pending for the next call.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            const auto m = raw_.receive(left);
            if (!m) return false;
            if (m->value("event", "") != "status") continue;
            pending_.emplace_back((*m)["identifier"].get<std::string>(), (*m)["status"].get<int>());
            // Kept for good, unlike pending_, but filled only as reach() reads.
            seen_.push_back(pending_.back());
        }
    }
    const std::vector<std::pair<std::string, int>>& seen() const { return seen_; }

private:
    RawClient raw_;
    std::vector<std::pair<std::string, int>> pending_, seen_;
};

} // namespace vorka::test
