#include "VORKA/window/QuitSignals.h"

#include "tests/support/QtWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace vorka::app {
namespace {

using test::waitUntil;

bool ignored(int signal) {
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

// A session's end, ^C and a hang-up each become the quit, run on the event loop, never in the handler;
// once the quit's watcher goes, each signal's former action is back.
TEST(QuitSignals, EachEndingSignalQuitsOnTheEventLoopAndTheFormerActionComesBack) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::signal(signal, SIG_IGN);
        {
            int quits = 0;
            QuitSignals endings([&] { ++quits; });
            EXPECT_FALSE(ignored(signal));
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            EXPECT_EQ(quits, 0) << "never from the handler itself";
            ASSERT_TRUE(waitUntil([&] { return quits > 0; }));
            QCoreApplication::processEvents();
            EXPECT_LE(quits, 2);
            EXPECT_THROW(QuitSignals([] {}), std::logic_error) << "one at a time";
        }
        EXPECT_TRUE(ignored(signal));
        std::signal(signal, SIG_DFL);
    }
}

} // namespace
} // namespace vorka::app
