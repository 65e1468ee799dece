#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"
#include "tunnel/openvpn/SessionFolder.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

using vorka::tunnel::ManagementOpenVPNAdapter;
namespace fs = std::filesystem;

namespace {

class StaleFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(base);
        fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
    }

    // A session folder as an adapter leaves it: the profile and both sockets' names.
    std::string folder(const std::string& name) {
        const std::string path = base + "/" + name;
        fs::create_directory(path);
        for (const char* file : {"/profile.ovpn", "/mgmt", "/up.sock"})
            std::ofstream(path + file) << "<key>\nsecret\n</key>\n";
        return path;
    }

    vorka::test::TempFolder temp{"vorka-run"};
    std::string top = temp.string();
    std::string base = top + "/run";
};

TEST_F(StaleFolderTest, RemovesOnlyFoldersOfDeadSessions) {
    const auto stale = folder("openvpn-a1B2c3");
    const auto live = folder("openvpn-Live01");
    const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto other = folder("other-a1B2c3");
    const auto longer = folder("openvpn-a1B2c3d");
    // A link in our naming leads elsewhere: neither it nor its target is touched.
    const auto target = top + "/target";
    fs::create_directory(target);
    std::ofstream(target + "/keep") << "x";
    fs::create_directory_symlink(target, base + "/openvpn-link01");

    EXPECT_EQ(ManagementOpenVPNAdapter::removeStaleFolders(base), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live + "/profile.ovpn")) << "a live session's folder was removed";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(longer));
    EXPECT_TRUE(fs::is_symlink(base + "/openvpn-link01"));
    EXPECT_TRUE(fs::exists(target + "/keep"));

    ::close(held);
    EXPECT_EQ(ManagementOpenVPNAdapter::removeStaleFolders(base), 1);
    EXPECT_FALSE(fs::exists(live));
}

TEST_F(StaleFolderTest, LeavesADirectoryThatIsNotPrivateOrNotThere) {
    const auto stale = folder("openvpn-a1B2c3");
    fs::permissions(base, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(ManagementOpenVPNAdapter::removeStaleFolders(base), 0);
    EXPECT_TRUE(fs::exists(stale));
    // A link to a private directory is not followed either.
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(base, top + "/link");
    EXPECT_EQ(ManagementOpenVPNAdapter::removeStaleFolders(top + "/link"), 0);
    EXPECT_EQ(ManagementOpenVPNAdapter::removeStaleFolders(top + "/missing"), 0);
    EXPECT_TRUE(fs::exists(stale));
}

// A session's folder is private, held against sweeps while it lives, and gone with its files after.
TEST_F(StaleFolderTest, ASessionFolderIsHeldWhileItLivesAndRemovedAfter) {
    std::string path;
    {
        vorka::tunnel::SessionFolder session(base);
        path = session.path();
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
        session.writePrivateFile("profile.ovpn", "<key>\nsecret\n</key>\n");
        EXPECT_EQ(fs::status(session.file("profile.ovpn")).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(ManagementOpenVPNAdapter::removeStaleFolders(base), 0);
        EXPECT_TRUE(fs::exists(session.file("profile.ovpn")));
    }
    EXPECT_FALSE(fs::exists(path));

    // Where its sockets' paths would not fit an address, no folder is made at all.
    const std::string deep = base + "/" + std::string(80, 'd');
    EXPECT_THROW(vorka::tunnel::SessionFolder{deep}, std::runtime_error);
    EXPECT_FALSE(fs::exists(deep));
    // Nor in a directory that others may write.
    fs::permissions(base, fs::perms::all, fs::perm_options::replace);
    EXPECT_THROW(vorka::tunnel::SessionFolder{base}, std::runtime_error);
}

} // namespace
