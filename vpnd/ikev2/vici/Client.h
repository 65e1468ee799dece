#pragma once

#include "platform/loop/StopWait.h"

#include "vpnd/ikev2/vici/Packet.h"
#include "vpnd/ikev2/vici/ViciError.h"

#include <deque>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorka::vici {

struct Event {
    std::string name;
    Message message;

    bool operator==(const Event&) const = default;
};

// A blocking client of the daemon's VICI socket. One caller at a time; any call may be cancelled
// through its stop_token from another thread, which throws Cancelled. A cancellation or an error
// closes the connection (a late reply would otherwise answer the next request); later calls throw
// ViciError::closed. Events that had come when a call was cancelled are still handed out.
class Client {
public:
    explicit Client(const std::string& socketPath, Limits limits = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends a command and waits for its reply. Events that arrive meanwhile (streamed replies) are
    // queued for nextEvent. Throws ViciError::unknownCommand when the daemon has no such command.
    Message request(std::string_view command, const Message& arguments = {}, std::stop_token stop = {});

    // Throws ViciError::unknownEvent when the daemon has no such event.
    void registerEvent(std::string_view name, std::stop_token stop = {});
    void unregisterEvent(std::string_view name, std::stop_token stop = {});

    // The next event, queued ones first; blocks until one arrives.
    Event nextEvent(std::stop_token stop = {});
    std::size_t queuedEvents() const { return events_.size(); }

    bool isOpen() const { return socket_ >= 0; }

private:
    Packet exchange(const Packet& packet, std::stop_token stop);
    Packet readPacket(std::stop_token stop);
    void send(const std::string& bytes, std::stop_token stop);
    void waitFor(short events, std::stop_token stop);
    void queue(Packet&& packet);
    void keepWhatCame() noexcept;
    void ensureOpen() const;
    void close();
    [[noreturn]] void fail(ViciError error);

    static constexpr std::size_t maxQueuedEvents = 65536;

    int socket_ = -1;
    loop::StopWait waiter_;
    PacketReader reader_;
    Limits limits_;
    std::deque<Event> events_;
};

} // namespace vorka::vici
