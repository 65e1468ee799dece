// The GL share context Qt WebEngine reads, made in the background before a first web view. Runs on an X
// server (xcb), where making a GL context loads the GL driver.
#include "Design/Controls/ShareContext.h"
#include "tests/support/QtWait.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

using vorka::test::waitUntil;

// A fresh, unmade global share context for one test, as a program under the software scene graph names one.
class ShareContext : public ::testing::Test {
protected:
    void SetUp() override { qt_gl_set_global_share_context(context.get()); }
    void TearDown() override {
        if (QThread* maker = context->thread(); maker != QThread::currentThread()) maker->wait();
        qt_gl_set_global_share_context(nullptr);
        Design::workerSeen = nullptr;
        QCoreApplication::processEvents(); // the finished worker's deletion
    }
    std::unique_ptr<QOpenGLContext> context = std::make_unique<QOpenGLContext>();
};

TEST_F(ShareContext, IsMadeInTheBackgroundAndReportedOnceOnTheGuiThread) {
    QObject receiver;
    int calls = 0;
    QThread* calledOn = nullptr;
    Design::makeShareContextInBackground(&receiver, [&] {
        ++calls;
        calledOn = QThread::currentThread();
    });
    // A second caller while it is being made is told when the same one is made.
    int secondCalls = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++secondCalls; });
    ASSERT_TRUE(waitUntil([&] { return calls == 1 && secondCalls == 1; }));
    EXPECT_EQ(calledOn, QThread::currentThread());
    EXPECT_TRUE(context->isValid());
    EXPECT_EQ(context->thread(), QThread::currentThread());
    EXPECT_NE(context->screen(), nullptr);

    // Made: a later caller hears at once, and nothing is made again.
    int laterCalls = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++laterCalls; });
    EXPECT_EQ(laterCalls, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(ShareContext, MadeNowWaitsForTheOneBeingMadeInTheBackground) {
    QObject receiver;
    int calls = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++calls; });
    Design::makeShareContext();
    EXPECT_TRUE(context->isValid());
    EXPECT_EQ(context->thread(), QThread::currentThread());
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
}

TEST_F(ShareContext, AReceiverGoneBeforeItIsMadeIsNotCalled) {
    int calls = 0;
    {
        QObject receiver;
        Design::makeShareContextInBackground(&receiver, [&] { ++calls; });
    }
    ASSERT_TRUE(waitUntil([&] { return context->thread() == QThread::currentThread(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(context->isValid());
}

TEST_F(ShareContext, AScreenIsReadyOnceItIsMade) {
    Design::WebViewSetup setup;
    QSignalSpy changed(&setup, &Design::WebViewSetup::readyChanged);
    EXPECT_FALSE(setup.ready());
    setup.prepare();
    setup.prepare();
    ASSERT_TRUE(waitUntil([&] { return setup.ready(); }));
    EXPECT_TRUE(context->isValid());
    EXPECT_EQ(changed.count(), 1);
}

// A preempted GUI thread may get back from starting the worker only after the worker has ended: the hook
// lets the worker end there, first for the caller that starts it, then for one that joins it.
TEST_F(ShareContext, AWorkerThatEndsBeforeItsCallerListensIsStillHeard) {
    int seen = 0;
    Design::workerSeen = [&](QThread* worker) {
        ++seen;
        worker->wait();
    };
    Design::WebViewSetup setup;
    setup.prepare();
    Design::workerSeen = nullptr;
    ASSERT_EQ(seen, 1);
    ASSERT_TRUE(waitUntil([&] { return setup.ready(); }));
    EXPECT_TRUE(context->isValid());
}

TEST_F(ShareContext, ACallerJoiningAWorkerThatEndsMeanwhileIsStillHeard) {
    QObject receiver;
    int first = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++first; });
    int seen = 0;
    Design::workerSeen = [&](QThread* worker) {
        ++seen;
        worker->wait();
    };
    int second = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++second; });
    Design::workerSeen = nullptr;
    // Made before the second caller looked is no join; the fast driver that did it is no fault.
    if (seen == 0) GTEST_SKIP() << "the context was made before the second caller looked";
    ASSERT_TRUE(waitUntil([&] { return first == 1 && second == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(second, 1);
}

// Ending after the joining caller listens, and before it looks whether the worker still runs, reaches that
// caller twice: the end's signal and the direct call; it is told once.
TEST_F(ShareContext, ACallerJoiningAWorkerThatEndsAfterItListensIsToldOnce) {
    QObject receiver;
    int first = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++first; });
    int seen = 0;
    bool runningWhenListened = false;
    Design::workerSeen = [&](QThread* worker) {
        if (++seen < 2) return;
        runningWhenListened = worker->isRunning();
        worker->wait();
    };
    int second = 0;
    Design::makeShareContextInBackground(&receiver, [&] { ++second; });
    Design::workerSeen = nullptr;
    if (!runningWhenListened) GTEST_SKIP() << "the context was made before the second caller listened";
    ASSERT_TRUE(waitUntil([&] { return first == 1 && second >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(second, 1);
}

TEST(ShareContextNone, AProgramThatNamedNoneIsReadyAtOnce) {
    ASSERT_EQ(qt_gl_global_share_context(), nullptr);
    Design::WebViewSetup setup;
    setup.prepare();
    EXPECT_TRUE(setup.ready());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
