/*
 * Exercises the app's destinations and the manager that keeps them. The first two tests check the
 * value itself: its equality and hash, and the root screen picked for a tab and member type. The
 * other two drive the manager, which holds two lists: the path, which is the current stack, and
 * the history. A push adds to both and a pop removes from both, while going back shortens the path
 * alone. A recorder connected to the manager's two signals turns their order into a list of
 * strings to compare.
 */
#include "VORKA/app/NavigationManager.h"

#include <QSet>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorka::app;

namespace {

// Records every change announcement, in order.
struct Recorder {
    // The connections capture this and have no context object, so they last as long as the
    // manager. The recorder must stay where it was built, and no signal may fire after it is gone.
    explicit Recorder(NavigationManager& n) {
        QObject::connect(&n, &NavigationManager::pathChanged, [this] { log.push_back("path"); });
        QObject::connect(&n, &NavigationManager::historyChanged, [this] { log.push_back("history"); });
    }
    std::vector<std::string> log;
};

} // namespace

TEST(Navigation, EqualityAndHashFollowTheCaseAndItsPayload) {
    EXPECT_EQ(Navigation::setting(), Navigation::setting());
    EXPECT_NE(Navigation::noticeDetail(5), Navigation::noticeDetail(6));
    EXPECT_EQ(Navigation::serviceDetail("a1"), Navigation::serviceDetail("a1"));
    EXPECT_NE(Navigation::serviceDetail("a1"), Navigation::serviceDetail("a2"));
    EXPECT_NE(Navigation::serviceList(), Navigation::noticeList());
    // The hash covers the case and its payload: every destination below hashes apart, under any seed.
    const QList<Navigation> all{Navigation::serviceDetail("a1"),
                                Navigation::serviceDetail("a2"),
                                Navigation::noticeDetail(5),
                                Navigation::noticeDetail(6),
                                Navigation::setting(),
                                Navigation::serviceList(),
                                Navigation::noticeList(),
                                Navigation::home(),
                                Navigation()};
    for (size_t seed : {size_t(0), size_t(12345)}) {
        // Holds the bare hash values, so two of the nine destinations sharing a hash would leave
        // eight entries and fail the size check.
        QSet<size_t> hashes;
        for (const auto& n : all)
            hashes.insert(qHash(n, seed));
        EXPECT_EQ(hashes.size(), all.size()) << "seed " << seed;
    }
    // A set finds a destination built anew, and keeps one of two equal ones.
    QSet<Navigation> set{Navigation::noticeDetail(5), Navigation::noticeDetail(5), Navigation::setting()};
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(Navigation::noticeDetail(5)));
    EXPECT_FALSE(set.contains(Navigation::noticeDetail(6)));
}

TEST(Navigation, EachTabHasItsRootScreen) {
    struct Case {
        Tab::Value tab;
        QString memberType;
        Navigation root;
    };
    // In these rows the member type matters for Vpn alone: "main" gets the list, "sub" goes
    // straight to one service, and other values get the empty destination.
    const Case cases[] = {
        {Tab::Home, "main", Navigation::home()},
        {Tab::Home, "", Navigation::home()},
        {Tab::Vpn, "main", Navigation::serviceList()},
        {Tab::Vpn, "sub", Navigation::serviceDetail("S1000001")}, // the sub member's ID is its line's
        {Tab::Vpn, "", Navigation()},                             // no type yet: nothing to show
        {Tab::Vpn, "other", Navigation()},
        {Tab::Notice, "sub", Navigation::noticeList()},
        {Tab::Setting, "main", Navigation::setting()},
        {Tab::Homepage, "main", Navigation()}, // the site opens in the browser
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tab) << " " << c.memberType.toStdString());
        // The same ID is passed for each row, but only the Vpn row with "sub" expects to find it
        // in the result.
        const Navigation root = Navigation::tabRoot(c.tab, c.memberType, "S1000001");
        EXPECT_EQ(root, c.root);
    }
    EXPECT_EQ(Navigation().kind(), Navigation::Empty);
}

TEST(NavigationManager, PushAddsToPathThenHistoryAndPopRemovesFromBoth) {
    NavigationManager n;
    Recorder r(n);
    const auto detail = Navigation::serviceDetail("line01");
    n.push(detail);
    // Pushing the destination already on top still adds an entry and announces it; equal
    // neighbours are not merged.
    n.push(detail);
    EXPECT_EQ(n.path(), (QList<Navigation>{detail, detail}));
    EXPECT_EQ(n.history(), (QList<Navigation>{detail, detail}));
    EXPECT_EQ(r.log, (std::vector<std::string>{"path", "history", "path", "history"}));

    r.log.clear();
    n.pop();
    EXPECT_EQ(n.path().size(), 1);
    EXPECT_EQ(n.history().size(), 1);
    EXPECT_EQ(r.log, (std::vector<std::string>{"path", "history"}));

    r.log.clear();
    n.reset();
    EXPECT_TRUE(n.path().isEmpty());
    EXPECT_TRUE(n.history().isEmpty());
    EXPECT_EQ(r.log, (std::vector<std::string>{"path", "history"}));
    // With no history left the result tests as false, so callers must check it before using the
    // destination.
    EXPECT_FALSE(n.lastHistory());
}

TEST(NavigationManager, GoingBackOnTheStackKeepsTheHistory) {
    NavigationManager n;
    n.push(Navigation::serviceList());
    n.push(Navigation::noticeDetail(9));
    // The path shrinks from two entries to one, while the history keeps both.
    n.back();
    EXPECT_EQ(n.path(), QList<Navigation>{Navigation::serviceList()});
    EXPECT_EQ(n.history().size(), 2);
    EXPECT_EQ(n.lastHistory(), Navigation::noticeDetail(9)); // the screen that was left
    EXPECT_EQ(n.history(), (QList<Navigation>{Navigation::serviceList(), Navigation::noticeDetail(9)}));

    // A pop with an empty path changes nothing, even with history left.
    n.back();
    // Connected only after the second back(), so the log can hold nothing but what pop()
    // announces.
    Recorder r(n);
    n.pop();
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(n.history().size(), 2);

    // The next push after going back keeps history at least as long as the path.
    n.push(Navigation::setting());
    // The path starts again at one entry while the history grows from two to three: a push appends
    // to the history and does not first cut it to the path's length.
    EXPECT_EQ(n.path(), QList<Navigation>{Navigation::setting()});
    EXPECT_EQ(n.history(), (QList<Navigation>{Navigation::serviceList(), Navigation::noticeDetail(9),
                                              Navigation::setting()}));
}
