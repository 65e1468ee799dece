/*
 * Checks the preparing and opening of per-user folders under a common parent, as root and with
 * real owners and modes. prepareFolder() makes or mends the parent and the folder named by the
 * numeric user id; openFolder() makes nothing and refuses what is not in order. The tests bring
 * the paths into some state, call one or both, and compare the errno carried by std::system_error
 * with the one expected.
 */
#include "platform/handoff/HandoffFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace vorka;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kAlice = 54401, kMallory = 54402;

class HandoffFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running, so no chown() is tried without
        // the right to it.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the folders belong to other users";
        parent_ = (base_ / "handoff").string();
    }
    // lstat() reports a link itself, so a link left in place of a folder cannot pass for the
    // directory it points to.
    static struct stat lstatOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }
    // The errno a call fails with; 0 when it does not.
    static int errorOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::system_error& e) {
            return e.code().value();
        }
        return 0;
    }

    // The order matters: base_ is initialised from temp_, and members are built in the order they
    // are declared.
    vorka::test::TempFolder temp_{"vorka-handoff"};
    fs::path base_ = temp_.path();
    std::string parent_;
};

} // namespace

TEST_F(HandoffFolderTest, MakesOneClosedFolderPerUserInAnUnlistableRootParent) {
    const std::string alice = handoff::prepareFolder(parent_, kAlice);
    const std::string root = handoff::prepareFolder(parent_, 0);
    EXPECT_EQ(alice, parent_ + "/54401");
    EXPECT_EQ(root, parent_ + "/0");

    const auto parent = lstatOf(parent_);
    EXPECT_EQ(parent.st_uid, 0u);
    // 0711 lets other users pass through to their own folder but not list the names beside it.
    EXPECT_EQ(parent.st_mode & 07777, 0711u);
    const auto folder = lstatOf(alice);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, kAlice);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // Each user's folder opens only as that user's.
    EXPECT_EQ(errorOf([&] { handoff::openFolder(alice, kAlice); }), 0);
    EXPECT_EQ(errorOf([&] { handoff::openFolder(alice, kMallory); }), EPERM);
    EXPECT_EQ(errorOf([&] { handoff::openFolder(root, kAlice); }), EPERM);
    // A second call finds everything in order and keeps what is inside.
    std::ofstream(fs::path(alice) / "packet-tunnel.data") << "box";
    EXPECT_EQ(handoff::prepareFolder(parent_, kAlice), alice);
    EXPECT_TRUE(fs::exists(fs::path(alice) / "packet-tunnel.data"));
}

TEST_F(HandoffFolderTest, TakesAwayWhatAnotherUserPutAtAUsersName) {
    const fs::path alice = fs::path(parent_) / "54401";
    const fs::path target = base_ / "target";
    fs::create_directories(target);
    std::ofstream(target / "keep") << "precious";
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"another user's directory",
         [&] {
             fs::create_directory(alice);
             std::ofstream(alice / "status.data") << "stop";
             ASSERT_EQ(::chown(alice.c_str(), kMallory, kMallory), 0);
         }},
        {"a link to a directory", [&] { fs::create_directory_symlink(target, alice); }},
        {"a link to nowhere", [&] { fs::create_symlink(base_ / "missing", alice); }},
        {"a file", [&] { std::ofstream(alice) << "x"; }},
        {"the user's own folder opened up",
         [&] {
             fs::create_directory(alice);
             ASSERT_EQ(::chown(alice.c_str(), kAlice, kAlice), 0);
             fs::permissions(alice, fs::perms(0777));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without anything at the user's name. remove_all() deletes a link itself
        // and not its target, so the loss of "keep" could not come from this cleaning, only from
        // prepareFolder().
        fs::remove_all(parent_);
        fs::create_directory(parent_);
        c.plant();
        std::vector<std::string> notes;
        EXPECT_EQ(handoff::prepareFolder(parent_, kAlice, [&](const std::string& n) { notes.push_back(n); }),
                  alice.string());
        const auto st = lstatOf(alice);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, kAlice);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_FALSE(fs::exists(alice / "status.data")); // nothing of theirs is taken over
        // Every case here has something to put right, so the callback must have been told at least
        // once.
        EXPECT_FALSE(notes.empty());
        EXPECT_EQ(errorOf([&] { handoff::openFolder(alice.string(), kAlice); }), 0);
    }
    // What the links pointed to is untouched.
    EXPECT_EQ(fs::directory_iterator(target)->path().filename(), "keep");
}

TEST_F(HandoffFolderTest, RefusesAParentOrFolderThatOthersCouldChange) {
    const fs::path alice = fs::path(parent_) / "54401";
    const struct {
        const char* name;
        std::function<void()> arrange;
        // When false, prepareFolder() must refuse with EPERM too, instead of repairing.
        bool preparable; // root mends it
    } cases[] = {
        {"parent of another user", [&] { ASSERT_EQ(::chown(parent_.c_str(), kMallory, 0), 0); }, false},
        {"parent writable by all", [&] { fs::permissions(parent_, fs::perms(0777)); }, true},
        {"parent sticky and writable by all", [&] { fs::permissions(parent_, fs::perms(01777)); }, true},
        {"parent is a link",
         [&] {
             fs::remove_all(parent_);
             fs::create_directory(base_ / "real");
             fs::create_directory_symlink(base_ / "real", parent_);
         },
         false},
        {"a folder above writable by all", [&] { fs::permissions(base_, fs::perms(0777)); }, false},
        {"folder open to its group", [&] { fs::permissions(alice, fs::perms(0750)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier case left behind: a base_ still at 0777 would make the later
        // cases fail for that reason and not their own, and the link case has to make "real" anew.
        fs::permissions(base_, fs::perms(0700));
        fs::remove_all(parent_);
        fs::remove_all(base_ / "real");
        // A good folder comes first, so that the one thing arrange() changes is the reason for the
        // refusal.
        handoff::prepareFolder(parent_, kAlice);
        c.arrange();
        EXPECT_EQ(errorOf([&] { handoff::openFolder(alice.string(), kAlice); }), EPERM);
        if (c.preparable) {
            // Preparing mends the mode and returns the same path, after which the open that was
            // just refused succeeds.
            EXPECT_EQ(handoff::prepareFolder(parent_, kAlice), alice.string());
            EXPECT_EQ(errorOf([&] { handoff::openFolder(alice.string(), kAlice); }), 0);
        } else {
            EXPECT_EQ(errorOf([&] { handoff::prepareFolder(parent_, kAlice); }), EPERM);
        }
    }
    // A missing folder is not made by opening it.
    fs::permissions(base_, fs::perms(0700));
    fs::remove_all(parent_);
    fs::remove_all(base_ / "real");
    EXPECT_EQ(errorOf([&] { handoff::openFolder(alice.string(), kAlice); }), ENOENT);
    EXPECT_FALSE(fs::exists(parent_));
    // A relative path or one with ".." is a bad argument (EINVAL), told apart from a wrong state
    // on disk (EPERM) and a missing folder (ENOENT).
    EXPECT_EQ(errorOf([&] { handoff::openFolder("relative/54401", kAlice); }), EINVAL);
    EXPECT_EQ(errorOf([&] { handoff::prepareFolder(parent_ + "/../x", kAlice); }), EINVAL);
}
