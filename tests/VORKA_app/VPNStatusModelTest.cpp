/*
 * Tests where a VPN status model takes its status from: an adopted value, a direct report, or the
 * events of a client it follows. For the last, a small daemon on a Unix socket runs on its own
 * thread and pushes one status event after its first reply, so a test decides with its first
 * request when the event is sent. Events thus start on another thread and have to reach the model
 * on its own, which is why these tests need a Qt application object.
 */
#include "VORKA/app/VPNStatusModel.h"

#include "platform/netext/VpndClient.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace vorka::app {
namespace {

using netext::VPNStatus;

// Qt allows one application object per process, so an existing one is reused. QCoreApplication
// keeps references to argc and argv, hence the statics; the object is deliberately not deleted
// here.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "vorka_app_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// A daemon of one connection: answers every request with success and, after the first, sends one
// status event.
class OneEventDaemon {
public:
    OneEventDaemon(std::string path, std::string event) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.copy(addr.sun_path, path_.size());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 1) != 0)
            ADD_FAILURE() << "cannot listen at " << path_;
        // Started after listen, so a client may connect as soon as the constructor returns, even
        // before the thread reaches accept.
        thread_ = std::thread([this, event = std::move(event)] { serve(event); });
    }
    ~OneEventDaemon() {
        ::shutdown(listener_, SHUT_RDWR);
        if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
        // Joined before the descriptors are closed, so the thread cannot use a number the system
        // has already given to something else.
        thread_.join();
        ::close(listener_);
        if (connection_ >= 0) ::close(connection_);
    }

private:
    // Serves one connection until the peer closes it, recv fails or the destructor shuts it down.
    // Requests and replies are JSON objects, one to a line.
    void serve(const std::string& event) {
        connection_ = ::accept(listener_, nullptr, nullptr);
        if (connection_ < 0) return;
        std::string in;
        char buffer[4096];
        bool sent = false;
        for (;;) {
            const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            in.append(buffer, static_cast<size_t>(n));
            // One recv may bring several lines or part of one. Complete lines are taken off the
            // front, and an unfinished tail stays in the buffer for the next recv.
            for (auto end = in.find('\n'); end != std::string::npos; end = in.find('\n')) {
                // With exceptions off, malformed text parses to a value that is not an object, so
                // it gets id 0 below and is passed over without a reply.
                const auto request = nlohmann::json::parse(in.substr(0, end), nullptr, false);
                in.erase(0, end + 1);
                const long long id = request.is_object() ? request.value("id", 0LL) : 0;
                if (id == 0) continue; // the subscription
                send(nlohmann::json{{"id", id}, {"ok", true}}.dump() + "\n");
                // The event follows the first reply on the same stream, so a client that has read
                // a second reply has already read past the event.
                if (!sent) send(event + "\n");
                sent = true;
            }
        }
    }
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of ending the test
    // process with SIGPIPE.
    void send(const std::string& line) { (void)::send(connection_, line.data(), line.size(), MSG_NOSIGNAL); }

    std::string path_;
    int listener_ = -1;
    int connection_ = -1;
    std::thread thread_;
};

TEST(VPNStatusModelTest, TheAdoptedStatusHoldsUntilTheFirstReportAndEveryReportSignals) {
    application();
    VPNStatus adopted = VPNStatus::connected;
    // Captured by reference, so the later change to adopted would show in status() if the model
    // still asked for it after a report.
    VPNStatusModel model([&] { return adopted; });
    int signalled = 0;
    QObject::connect(&model, &VPNStatusModel::statusChanged, [&] { ++signalled; });
    EXPECT_EQ(model.status(), VPNStatus::connected);

    model.report(VPNStatus::disconnecting);
    // The same status again still has to signal: the two reports are expected to give a count of
    // 2.
    model.report(VPNStatus::disconnecting);
    adopted = VPNStatus::reasserting; // the adoption no longer counts
    EXPECT_EQ(model.status(), VPNStatus::disconnecting);
    EXPECT_EQ(signalled, 2);

    // With nothing to adopt and no report, the status is invalid.
    EXPECT_EQ(VPNStatusModel().status(), VPNStatus::invalid);
}

TEST(VPNStatusModelTest, AFollowedClientsEventReachesTheModelOnItsThread) {
    application();
    vorka::test::TempFolder temp;
    const std::string socket = (temp.path() / "vpnd.sock").string();
    // The event's status 3 is what the wait below expects to see as connected.
    OneEventDaemon daemon(socket, R"({"event":"status","identifier":"S0000001","status":3})");
    auto client = std::make_shared<netext::VpndClient>(socket);

    VPNStatusModel model;
    bool onModelThread = false;
    QObject::connect(&model, &VPNStatusModel::statusChanged, &model,
                     [&] { onModelThread = QThread::currentThread() == model.thread(); });
    model.follow(client);
    // The daemon speaks only when asked, so this request is what brings the event.
    client->request("ping");
    ASSERT_TRUE(test::waitUntil([&] { return model.status() == VPNStatus::connected; }));
    EXPECT_TRUE(onModelThread);

    model.follow(nullptr); // the handler is gone once this returns
}

// A client no longer followed reaches the model no more, whether another one took its place or none.
TEST(VPNStatusModelTest, AClientLeftBehindReachesTheModelNoMore) {
    application();
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another client followed" : "none followed");
        vorka::test::TempFolder temp;
        const std::string left = (temp.path() / "left.sock").string();
        const std::string next = (temp.path() / "next.sock").string();
        OneEventDaemon leftDaemon(left, R"({"event":"status","identifier":"S0000001","status":3})");
        // A different status from the left daemon's 3, so the final status tells which client it
        // came from.
        OneEventDaemon nextDaemon(next, R"({"event":"status","identifier":"S0000001","status":1})");
        auto leftClient = std::make_shared<netext::VpndClient>(left);
        auto nextClient = std::make_shared<netext::VpndClient>(next);

        VPNStatusModel model;
        int signalled = 0;
        QObject::connect(&model, &VPNStatusModel::statusChanged, [&] { ++signalled; });
        model.follow(leftClient);
        // Switched before either client has sent a request, so the left daemon's event can only
        // come after the model has let that client go.
        model.follow(another ? nextClient : nullptr);
        // The event comes after the first reply and before the second: once the second is back,
        // the old client has read it.
        leftClient->request("ping");
        leftClient->request("ping");
        // Delivers anything already queued for the model's thread, so a count of 0 means the event
        // was dropped, not that it is still waiting.
        QCoreApplication::processEvents();
        EXPECT_EQ(signalled, 0);
        EXPECT_EQ(model.status(), VPNStatus::invalid);
        if (another) {
            // The new client must still get through: its status 1 is expected as disconnected.
            nextClient->request("ping");
            ASSERT_TRUE(test::waitUntil([&] { return model.status() == VPNStatus::disconnected; }));
        }
        model.follow(nullptr);
    }
}

} // namespace
} // namespace vorka::app
