/*
 * Tests the client's side of the vici protocol against a scripted peer on a real Unix socket.
 * FakeDaemon runs its script on a thread of its own while the test body drives a Client, so the
 * two meet just through the socket and the order of packets. The cases cover replies mixed with
 * events, cancellation, and peers that break the protocol. In each test that uses both, the daemon
 * is declared before the client: the client is destroyed first, which ends drain() and lets the
 * daemon's thread be joined.
 */
#include "vpnd/ikev2/vici/Client.h"
#include "platform/clock/Cancelled.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vorka::vici;

namespace {

// A scripted daemon on a Unix socket: accepts one connection and runs the script on it.
class FakeDaemon {
public:
    using Script = std::function<void(FakeDaemon&)>;

    explicit FakeDaemon(Script script) {
        path_ = dir_.string() + "/charon.vici";
        // Socket, bind and listen happen here and not on the thread, so a client can connect as
        // soon as the constructor returns; the backlog holds it until accept() runs.
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, path_.size());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0) {
            ADD_FAILURE() << "cannot listen on " << path_;
        }
        thread_ = std::thread([this, script] {
            peer_ = ::accept(listener_, nullptr, nullptr);
            if (peer_ >= 0) script(*this);
        });
    }
    ~FakeDaemon() {
        // Waits for the script to end before the descriptors it uses are closed. A script that
        // waits in drain() ends when the client's side closes.
        thread_.join();
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }

    const std::string& path() const { return path_; }

    Packet receive() {
        for (;;) {
            // Buffered bytes are tried first, because one recv() may have brought several packets;
            // reading first could block although a whole packet is already here.
            if (auto p = reader_.next()) return *p;
            char buffer[4096];
            ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0) throw std::runtime_error("client went away");
            reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process.
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void send(const Packet& p) { send(encodePacket(p)); }
    // Ends both directions but keeps the descriptor, which the destructor closes.
    void hangUp() { ::shutdown(peer_, SHUT_RDWR); }
    // Waits until the client closes its end.
    void drain() {
        char c;
        while (::recv(peer_, &c, 1, 0) > 0) {
        }
    }

private:
    vorka::test::TempFolder dir_{"vici-test"};
    std::string path_;
    int listener_ = -1, peer_ = -1;
    PacketReader reader_;
    // Started in the constructor's body, when the other members already exist for the script to
    // use.
    std::thread thread_;
};

Message withValue(const char* key, const char* value) {
    Message m;
    m.addValue(key, value);
    return m;
}

} // namespace

TEST(ClientTest, requestsRegistrationsAndStreamedEvents) {
    FakeDaemon daemon([](FakeDaemon& d) {
        Packet reg = d.receive();
        EXPECT_EQ(reg, (Packet{PacketType::eventRegister, "list-sa", {}}));
        d.send({PacketType::eventConfirm, "", {}});

        Packet req = d.receive();
        EXPECT_EQ(req, (Packet{PacketType::cmdRequest, "list-sas", withValue("noblock", "yes")}));
        // Two streamed events, the second split across writes, then the reply.
        d.send({PacketType::event, "list-sa", withValue("ike", "one")});
        // The cut after 3 bytes falls inside the 4-byte length field, so the client has to keep a
        // partial header between reads.
        std::string second = encodePacket({PacketType::event, "list-sa", withValue("ike", "two")});
        d.send(second.substr(0, 3));
        d.send(second.substr(3));
        d.send({PacketType::cmdResponse, "", {}});

        d.receive();
        d.send({PacketType::cmdUnknown, "", {}});
        d.receive();
        d.send({PacketType::eventUnknown, "", {}});
        d.receive();
        d.send({PacketType::cmdResponse, "", withValue("daemon", "charon")});
        // Follows the reply, so request() can return without having seen it; the last nextEvent()
        // of the test has to deliver it all the same.
        d.send({PacketType::event, "log", withValue("msg", "late")});
        d.drain();
    });

    Client client(daemon.path());
    client.registerEvent("list-sa");
    EXPECT_TRUE(client.request("list-sas", withValue("noblock", "yes")).empty());
    // Both events came before the reply, so request() had to set them aside in order while it
    // waited.
    EXPECT_EQ(client.queuedEvents(), 2u);
    EXPECT_EQ(client.nextEvent(), (Event{"list-sa", withValue("ike", "one")}));
    EXPECT_EQ(client.nextEvent(), (Event{"list-sa", withValue("ike", "two")}));

    try {
        client.request("no-such-command");
        ADD_FAILURE() << "unknown command accepted";
    } catch (const ViciError& e) {
        EXPECT_EQ(e.code(), ViciError::Code::unknownCommand);
    }
    try {
        client.registerEvent("no-such-event");
        ADD_FAILURE() << "unknown event accepted";
    } catch (const ViciError& e) {
        EXPECT_EQ(e.code(), ViciError::Code::unknownEvent);
    }
    // Both refusals are ordinary replies: the connection stays in step.
    const Message version = client.request("version");
    EXPECT_EQ(*version.value("daemon"), "charon");
    EXPECT_EQ(client.nextEvent(), (Event{"log", withValue("msg", "late")}));
}

TEST(ClientTest, cancellationEndsAWaitAndClosesTheConnection) {
    FakeDaemon daemon([](FakeDaemon& d) {
        d.receive(); // never answered
        d.drain();
    });
    Client client(daemon.path());
    std::stop_source stop;
    std::thread canceller([&] {
        // Gives the request time to reach the daemon, so that the stop arrives while the client is
        // waiting for the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    EXPECT_THROW(client.request("version", {}, stop.get_token()), vorka::Cancelled);
    canceller.join();
    // Replies carry no request id, so an answer still under way would be taken for the reply to
    // the next request. Closing rules that out, and later calls fail with closed.
    EXPECT_FALSE(client.isOpen());
    try {
        client.request("version");
        ADD_FAILURE() << "a cancelled connection was reused";
    } catch (const ViciError& e) {
        EXPECT_EQ(e.code(), ViciError::Code::closed);
    }
}

// Charon's account of an attempt streams in beside the reply: what had come when the call is
// cancelled is still there to read, though the connection has gone.
TEST(ClientTest, EventsThatCameBeforeACancellationAreKept) {
    std::promise<void> sent;
    FakeDaemon daemon([&](FakeDaemon& d) {
        d.send({PacketType::event, "control-log", withValue("msg", "sending retransmit 1")});
        d.send({PacketType::event, "control-log", withValue("msg", "last word")});
        // Set after both sends, so once the test passes wait() the two events are already in the
        // client's socket.
        sent.set_value();
        d.drain();
    });
    Client client(daemon.path());
    sent.get_future().wait();
    std::stop_source stop;
    // The stop is requested before the call, so request() meets it at once and still has to
    // collect what the socket holds.
    stop.request_stop();
    EXPECT_THROW(client.request("initiate", {}, stop.get_token()), vorka::Cancelled);
    EXPECT_FALSE(client.isOpen());
    ASSERT_EQ(client.queuedEvents(), 2u);
    EXPECT_EQ(client.nextEvent(), (Event{"control-log", withValue("msg", "sending retransmit 1")}));
    EXPECT_EQ(client.nextEvent(), (Event{"control-log", withValue("msg", "last word")}));
}

TEST(ClientTest, brokenPeersGiveTypedErrors) {
    try {
        Client missing("/nonexistent/charon.vici");
        ADD_FAILURE() << "connected to nothing";
    } catch (const ViciError& e) {
        EXPECT_EQ(e.code(), ViciError::Code::connectFailed);
    }

    // The byte strings are given explicit lengths because they contain zero bytes. The first
    // announces 9 bytes and delivers 1; the second has the undefined packet type 9; the third is
    // just a length, 0x7f000000, refused without waiting for a body; the fourth is a well-formed
    // eventConfirm, which cannot answer a command.
    const std::pair<const char*, std::pair<std::string, ViciError::Code>> cases[] = {
        {"closes mid-packet", {std::string("\0\0\0\x09\x01", 5), ViciError::Code::closed}},
        {"garbage reply", {std::string("\0\0\0\x01\x09", 5), ViciError::Code::badPacketType}},
        {"oversized frame", {std::string("\x7f\0\0\0", 4), ViciError::Code::tooLarge}},
        {"confirm to a command", {std::string("\0\0\0\x01\x05", 5), ViciError::Code::unexpectedPacket}},
    };
    for (const auto& [name, c] : cases) {
        const std::string reply = c.first;
        FakeDaemon daemon([reply](FakeDaemon& d) {
            // Takes the request before answering, so the error comes from the reply and not from a
            // failed send.
            d.receive();
            d.send(reply);
            d.hangUp();
        });
        Client client(daemon.path());
        try {
            client.request("version");
            ADD_FAILURE() << name;
        } catch (const ViciError& e) {
            EXPECT_EQ(e.code(), c.second) << name << ": " << e.what();
        }
        // Unlike a refused command, these errors leave no known packet boundary or matching reply
        // to go on from, so the connection has to be closed.
        EXPECT_FALSE(client.isOpen()) << name;
    }
}
