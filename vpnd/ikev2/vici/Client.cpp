/*
 * Speaks VICI over one Unix socket: requests with one reply each, and events that may arrive in
 * between. exchange sends a packet and reads until something other than an event comes, queueing
 * the events it meets for nextEvent. Errors that leave the stream in doubt close the socket
 * through fail, while the daemon's plain refusal of a name leaves it open. Events already queued
 * outlive the connection.
 */
#include "vpnd/ikev2/vici/Client.h"

#include "platform/clock/Cancelled.h"
#include "platform/ipc/UnixSocket.h"
#include "vpnd/ikev2/vici/ViciError.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vorka::vici {

namespace {

std::string systemError(const char* what) {
    return std::string("vici: ") + what + ": " + std::strerror(errno);
}

} // namespace

Client::Client(const std::string& socketPath, Limits limits) : reader_(limits), limits_(limits) {
    try {
        // release hands the descriptor over: from here on close has to free it.
        socket_ = ipc::UnixSocket::connectTo(socketPath).release();
    } catch (const std::system_error& e) {
        // The separate code lets ViciWorker tell a charon that takes no connection from a talk
        // that broke later.
        throw ViciError(ViciError::Code::connectFailed, std::string("vici: ") + e.what());
    }
}

Client::~Client() {
    close();
}

void Client::close() {
    if (socket_ >= 0) ::close(socket_);
    // Makes a second call harmless, as when the destructor follows fail, and is what ensureOpen
    // looks at.
    socket_ = -1;
}

void Client::fail(ViciError error) {
    close();
    throw error;
}

void Client::ensureOpen() const {
    if (socket_ < 0) throw ViciError(ViciError::Code::closed, "vici: connection closed");
}

Message Client::request(std::string_view command, const Message& arguments, std::stop_token stop) {
    Packet reply = exchange({PacketType::cmdRequest, std::string(command), arguments}, stop);
    if (reply.type == PacketType::cmdUnknown) {
        // An unknown command is a complete answer: the stream stays in step, so this throws
        // without closing.
        throw ViciError(ViciError::Code::unknownCommand,
                        "vici: unknown command \"" + std::string(command) + "\"");
    }
    if (reply.type != PacketType::cmdResponse)
        fail({ViciError::Code::unexpectedPacket, "vici: unexpected reply to a command"});
    return std::move(reply.message);
}

void Client::registerEvent(std::string_view name, std::stop_token stop) {
    Packet reply = exchange({PacketType::eventRegister, std::string(name), {}}, stop);
    if (reply.type == PacketType::eventUnknown) {
        throw ViciError(ViciError::Code::unknownEvent, "vici: unknown event \"" + std::string(name) + "\"");
    }
    if (reply.type != PacketType::eventConfirm)
        fail({ViciError::Code::unexpectedPacket, "vici: unexpected reply to a registration"});
}

void Client::unregisterEvent(std::string_view name, std::stop_token stop) {
    Packet reply = exchange({PacketType::eventUnregister, std::string(name), {}}, stop);
    if (reply.type == PacketType::eventUnknown) {
        throw ViciError(ViciError::Code::unknownEvent, "vici: unknown event \"" + std::string(name) + "\"");
    }
    if (reply.type != PacketType::eventConfirm)
        fail({ViciError::Code::unexpectedPacket, "vici: unexpected reply to a registration"});
}

Event Client::nextEvent(std::stop_token stop) {
    // Queued events go out before the socket is looked at, so those kept by a cancelled call can
    // still be read; with none left, readPacket throws closed.
    while (events_.empty()) {
        Packet packet = readPacket(stop);
        if (packet.type != PacketType::event)
            fail({ViciError::Code::unexpectedPacket, "vici: reply without a request"});
        queue(std::move(packet));
    }
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

Packet Client::exchange(const Packet& packet, std::stop_token stop) {
    ensureOpen();
    std::string bytes =
        encodePacket(packet, limits_); // a message we cannot encode leaves the connection usable
    send(bytes, stop);
    for (;;) {
        Packet reply = readPacket(stop);
        if (reply.type != PacketType::event) return reply;
        queue(std::move(reply));
    }
}

void Client::queue(Packet&& packet) {
    // A full queue ends the connection rather than losing an event unnoticed.
    if (events_.size() >= maxQueuedEvents) fail({ViciError::Code::tooLarge, "vici: too many unread events"});
    events_.push_back({std::move(packet.name), std::move(packet.message)});
}

void Client::waitFor(short events, std::stop_token stop) {
    try {
        waiter_.wait(socket_, events, stop);
    } catch (const Cancelled&) {
        // Has to precede close, as it reads the socket. The connection cannot be kept: a request
        // may be half sent, or its late reply would pass for the answer to the next one.
        keepWhatCame();
        close();
        throw;
    } catch (const std::system_error& e) {
        fail({ViciError::Code::io, e.what()});
    }
}

void Client::keepWhatCame() noexcept {
    // The events the daemon sent before the call was cancelled stay readable, so that its caller
    // still has the daemon's last word; a reply or a piece of one goes with the connection.
    try {
        char buffer[16384];
        // Ends when nothing more is waiting (-1) or the daemon has closed (0); MSG_DONTWAIT keeps
        // a cancelled call from blocking here.
        for (ssize_t n; (n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (auto packet = reader_.next())
            if (packet->type == PacketType::event && events_.size() < maxQueuedEvents)
                events_.push_back({std::move(packet->name), std::move(packet->message)});
    } catch (...) {
        // What cannot be read is dropped with the connection.
    }
}

void Client::send(const std::string& bytes, std::stop_token stop) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        waitFor(POLLOUT, stop);
        // The socket may take a part: of 1000 bytes, 600 sent leave 400 to go from offset 600.
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE, which by default
        // ends the process.
        ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            fail({ViciError::Code::io, systemError("send")});
        }
        sent += static_cast<std::size_t>(n);
    }
}

Packet Client::readPacket(std::stop_token stop) {
    ensureOpen();
    for (;;) {
        try {
            // Asked before waiting: one recv can bring several packets, and the socket would not
            // turn readable for one already in reader_.
            if (auto packet = reader_.next()) return std::move(*packet);
        } catch (const ViciError& e) {
            // A packet that cannot be read leaves no sure start for the next, so the connection
            // goes with it.
            fail(e);
        }
        waitFor(POLLIN, stop);
        char buffer[16384];
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            fail({ViciError::Code::io, systemError("recv")});
        }
        if (n == 0) fail({ViciError::Code::closed, "vici: the daemon closed the connection"});
        reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

} // namespace vorka::vici
