#include "tunnel/store/KeychainStorage.h"
#include "tunnel/store/SharedFolder.h"

#include "platform/crypto/Base64.h"
#include "platform/handoff/HandoffFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace vorka;
using namespace vorka::tunnel;
namespace fs = std::filesystem;

namespace {

class KeychainStorageTest : public ::testing::Test {
protected:
    // The hand-off folder as vorka-vpnd makes it: this user's, in a parent only root may change.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the hand-off folder's parent belongs to root";
        folder_ = handoff::prepareFolder((base_ / "handoff").string(), ::geteuid());
    }
    std::unique_ptr<KeychainStorage> makeStore(std::optional<uid_t> owner = std::nullopt) {
        auto s = std::make_unique<KeychainStorage>(folder_.string(), owner, logger_);
        s->configure("VORKA", "group.app.vorka.client", key_, true);
        return s;
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    std::string logText() const { return sink_->text(); }

    vorka::test::TempFolder temp_{"vorka-store"};
    fs::path base_ = temp_.path();
    fs::path folder_;
    crypto::Bytes key_ = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
};

} // namespace

TEST(StorageFolder, NamesTheAppsFolderForItsSystemExtension) {
    const struct {
        std::string identifier, parent, folder;
    } cases[] = {
        {"app.vorka.client.systemextension", "app.vorka.client", "app.vorka.client"},
        {"app.vorka.client.PacketTunnel", "app.vorka.client", "app.vorka.client.PacketTunnel"},
        {"app.vorka.client", "app.vorka", "app.vorka.client"},
        {"vorka", "", "vorka"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parentBundleIdentifier(c.identifier), c.parent) << c.identifier;
        EXPECT_EQ(storageFolderName(c.identifier), c.folder) << c.identifier;
    }
}

TEST_F(KeychainStorageTest, SealsTheRefreshTokenAsBase64AndReadsItBack) {
    auto store = makeStore();
    KeychainStorage& s = *store;
    const fs::path file = folder_ / "packet-tunnel.data";

    s.saveRefreshToken("abc");
    EXPECT_EQ(fs::file_size(file), 32u); // 12 + base64 of 3 bytes + 16
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(s.loadRefreshToken(), "abc");

    // The file is the combined box of the base64 text, under the configured key.
    const std::string box = contents(file);
    const crypto::Bytes opened = crypto::CryptionManager::decrypt(crypto::Bytes(box.begin(), box.end()),
                                                                  crypto::CryptionManager::makeKey(key_));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), crypto::base64Encode("abc"));

    const std::string token = "eyJhbGciOiJIUzI1NiJ9.한글.sig";
    s.saveRefreshToken(token);
    EXPECT_EQ(fs::file_size(file), 28u + 4u * ((token.size() + 2) / 3));
    EXPECT_EQ(s.loadRefreshToken(), token);

    // None keeps the file; the empty token is a 28-byte box that loads as the empty text.
    s.saveRefreshToken(std::nullopt);
    EXPECT_EQ(s.loadRefreshToken(), token);
    s.saveRefreshToken("");
    EXPECT_EQ(fs::file_size(file), 28u);
    EXPECT_EQ(s.loadRefreshToken(), "");

    // The access token stays in memory.
    s.saveAccessToken("access");
    EXPECT_EQ(s.loadAccessToken(), "access");
    s.saveAccessToken(std::nullopt);
    EXPECT_EQ(s.loadAccessToken(), std::nullopt);
    EXPECT_EQ(logText().find("abc"), std::string::npos);
    EXPECT_EQ(logText().find(token), std::string::npos);
}

// Replies repeat the token they were sent with: the file already holding it is left as it is,
// and a file this key cannot open is replaced.
TEST_F(KeychainStorageTest, RewritesTheTokenAndTheStatusOnlyWhenTheyChange) {
    auto store = makeStore();
    const fs::path file = folder_ / "packet-tunnel.data";
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    store->saveRefreshToken("RT-1");
    const std::string first = contents(file);
    const auto firstInode = inode();
    store->saveRefreshToken("RT-1");
    EXPECT_EQ(contents(file), first);
    EXPECT_EQ(inode(), firstInode);

    store->saveRefreshToken("RT-2");
    EXPECT_NE(inode(), firstInode);
    EXPECT_EQ(store->loadRefreshToken(), "RT-2");

    auto other = std::make_unique<KeychainStorage>(folder_.string(), std::nullopt, logger_);
    other->configure("VORKA", "group.app.vorka.client",
                     crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey()), true);
    other->saveRefreshToken("RT-2");
    EXPECT_EQ(other->loadRefreshToken(), "RT-2");
    EXPECT_EQ(store->loadRefreshToken(), std::nullopt);

    // The status word likewise.
    const fs::path status = folder_ / "status.data";
    store->writeStatus("idle");
    struct stat before {};
    ASSERT_EQ(::stat(status.c_str(), &before), 0);
    store->writeStatus("idle");
    struct stat same {};
    ASSERT_EQ(::stat(status.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, before.st_ino);
    store->writeStatus("stop");
    EXPECT_EQ(store->readStatus(), "stop");
}

TEST_F(KeychainStorageTest, GivesNoTokenWithoutKeyOrForAnotherKeysOrABrokenFile) {
    const fs::path file = folder_ / "packet-tunnel.data";
    {
        KeychainStorage keyless(folder_.string(), std::nullopt, logger_);
        keyless.configure("VORKA", "group", std::nullopt, true);
        keyless.saveRefreshToken("abc");
        EXPECT_EQ(keyless.loadRefreshToken(), std::nullopt);
        EXPECT_TRUE(fs::is_empty(folder_)); // nothing was touched
    }
    auto store = makeStore();
    KeychainStorage& s = *store;
    EXPECT_EQ(s.loadRefreshToken(), std::nullopt);
    EXPECT_NE(logText().find("[Keychain] Failed to Read Token"), std::string::npos);

    s.saveRefreshToken("abc");
    // Configuring without key bytes keeps the key.
    s.configure("VORKA", "group", std::nullopt, true);
    EXPECT_EQ(s.loadRefreshToken(), "abc");

    sink_->clear();
    KeychainStorage other(folder_.string(), std::nullopt, logger_);
    other.configure("VORKA", "group",
                    crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey()), true);
    EXPECT_EQ(other.loadRefreshToken(), std::nullopt);

    const std::string box = contents(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << box.substr(0, 27);
    EXPECT_EQ(s.loadRefreshToken(), std::nullopt);
    EXPECT_EQ(logText().find("Failed"), std::string::npos); // not a read failure: nothing logged

    // A key that AES cannot use writes nothing.
    fs::remove(file);
    KeychainStorage empty(folder_.string(), std::nullopt, logger_);
    empty.configure("VORKA", "group", crypto::Bytes{}, true);
    empty.saveRefreshToken("abc");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(KeychainStorageTest, KeepsTheStatusWordAndLogsOnlyInDebugMode) {
    auto store = makeStore();
    KeychainStorage& s = *store;
    const fs::path file = folder_ / "status.data";
    EXPECT_EQ(s.readStatus(), std::nullopt);
    EXPECT_NE(logText().find("[Keychain] Failed to Read Status"), std::string::npos);

    s.writeStatus("idle");
    EXPECT_EQ(contents(file), "idle");
    EXPECT_EQ(modeOf(file), 0600u);
    s.writeStatus("stop");
    EXPECT_EQ(s.readStatus(), "stop");
    s.deleteStatus();
    EXPECT_FALSE(fs::exists(file));

    sink_->clear();
    s.deleteStatus();
    EXPECT_NE(logText().find("[Keychain] Failed to Delete Status File\n"), std::string::npos);

    // Without the debug flag nothing is logged.
    sink_->clear();
    s.configure("VORKA", "group", std::nullopt, false);
    s.deleteStatus();
    s.readStatus();
    EXPECT_EQ(logText(), "");
    for (const auto& r : sink_->records())
        EXPECT_EQ(r.subsystem, "PacketTunnel");
}

TEST_F(KeychainStorageTest, NeverWritesThroughALink) {
    auto store = makeStore();
    KeychainStorage& s = *store;
    const fs::path outside = base_ / "outside";
    std::ofstream(outside) << "precious";

    // A planted file link is replaced, never followed; reading through it is refused.
    fs::create_symlink(outside, folder_ / "status.data");
    EXPECT_EQ(s.readStatus(), std::nullopt);
    s.writeStatus("stop");
    EXPECT_EQ(contents(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(folder_ / "status.data"));
    EXPECT_EQ(s.readStatus(), "stop");

    // A folder that is a link is refused outright, and the refusal is logged even without debug.
    fs::remove_all(folder_);
    const fs::path elsewhere = base_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, folder_);
    s.configure("VORKA", "group", std::nullopt, false);
    sink_->clear();
    s.saveRefreshToken("abc");
    s.writeStatus("idle");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_NE(logText().find("refused shared folder"), std::string::npos);
}

TEST_F(KeychainStorageTest, RefusesAFolderOfAnotherUser) {
    const uid_t stranger = 54321, profileUser = 54322;
    ASSERT_EQ(::chown(folder_.c_str(), stranger, stranger), 0);

    auto store = makeStore(profileUser);
    KeychainStorage& s = *store;
    s.writeStatus("stop");
    s.saveRefreshToken("abc");
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_EQ(s.readStatus(), std::nullopt);
    EXPECT_NE(logText().find("refused shared folder"), std::string::npos);

    // The profile's own user may own it; root's files then belong to that user.
    ASSERT_EQ(::chown(folder_.c_str(), profileUser, profileUser), 0);
    s.writeStatus("idle");
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / "status.data").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, profileUser);
    EXPECT_EQ(s.readStatus(), "idle");
}

TEST_F(KeychainStorageTest, UsesOnlyAClosedFolderOfItsUserInAParentOfRoot) {
    auto store = makeStore();
    KeychainStorage& s = *store;
    const fs::path parent = folder_.parent_path();
    const struct {
        const char* name;
        std::function<void()> arrange, undo;
    } cases[] = {
        {"folder open to others", [&] { fs::permissions(folder_, fs::perms(0755)); },
         [&] { fs::permissions(folder_, fs::perms(0700)); }},
        {"parent writable by all", [&] { fs::permissions(parent, fs::perms(01777)); },
         [&] { fs::permissions(parent, fs::perms(0711)); }},
        {"parent of another user", [&] { ASSERT_EQ(::chown(parent.c_str(), 54321, 0), 0); },
         [&] { ASSERT_EQ(::chown(parent.c_str(), 0, 0), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        sink_->clear();
        s.writeStatus("stop");
        s.saveRefreshToken("abc");
        EXPECT_TRUE(fs::is_empty(folder_));
        EXPECT_NE(logText().find("refused shared folder"), std::string::npos);
        c.undo();
    }
    // A missing folder is left to vpnd to make.
    fs::remove(folder_);
    s.writeStatus("idle");
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_NE(logText().find("[Keychain] Failed to Write Status"), std::string::npos);
}

// A writer killed between its temporary and the rename leaves the temporary: the next write of
// that name takes out ours that are old enough to be nobody's write in progress, links under our
// names included (never followed), and nothing else.
TEST_F(KeychainStorageTest, AWriteSweepsOnlyItsOwnStaleTemporaries) {
    const fs::path outside = base_ / "outside";
    std::ofstream(outside) << "precious";
    const auto age = [](const fs::path& path, int seconds) {
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const std::vector<std::string> stale = {".status.data.0123456789", ".status.data.abcdefghij"};
    const std::vector<std::string> kept = {
        ".status.data.zzzzzzzzzz",        // a write in progress: too young
        ".status.data.ABCDEFGHIJ",        // not a name we make
        ".status.data.012345678",         // nor this
        ".packet-tunnel.data.0123456789", // another file's, swept by that file's writes
        "status.data.0123456789",
    };
    for (const auto& name : stale)
        std::ofstream(folder_ / name) << "half";
    fs::create_symlink(outside, folder_ / ".status.data.link000000");
    for (const auto& name : kept)
        std::ofstream(folder_ / name) << "other";
    for (const auto& name : stale)
        age(folder_ / name, 120);
    age(folder_ / ".status.data.link000000", 120);
    for (const auto& name : kept)
        if (name != ".status.data.zzzzzzzzzz") age(folder_ / name, 120);

    SharedFolder(folder_.string(), std::nullopt).write("status.data", "idle");

    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / name))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / ".status.data.link000000")));
    EXPECT_EQ(contents(outside), "precious");
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    EXPECT_EQ(contents(folder_ / "status.data"), "idle");
    // Nothing of its own is left either.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
        ++entries;
    EXPECT_EQ(entries, kept.size() + 1);
}

// The app runs as a member, not root: it reaches its folder through root's 0711 parent, which it
// may pass but not read. Its sealed token reaches root's reader, and root's reply reaches it.
TEST_F(KeychainStorageTest, AMemberWritesAndReadsItsFolderThroughRootsParent) {
    constexpr uid_t member = 54403;
    fs::permissions(base_, fs::perms(0711)); // the test's own folder lets the member through
    const std::string folder = handoff::prepareFolder((base_ / "handoff").string(), member);

    // As the member, in a child: writes the token, reads it back; the exit code says how it went.
    auto asMember = [&](const std::function<bool()>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(member, member, member) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresuid(member, member, member) != 0)
                ::_exit(2);
            bool ok = false;
            try {
                ok = work();
            } catch (...) {
            }
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asMember([&] {
                  SharedFolder(folder, std::nullopt).write("packet-tunnel.data", "sealed");
                  return SharedFolder(folder, std::nullopt).read("packet-tunnel.data") == "sealed";
              }),
              0);
    EXPECT_EQ(SharedFolder(folder, member).read("packet-tunnel.data"), "sealed");
    SharedFolder(folder, member).write("status.data", "idle");
    EXPECT_EQ(asMember([&] { return SharedFolder(folder, std::nullopt).read("status.data") == "idle"; }), 0);
}
