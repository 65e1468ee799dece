// The folders only the user may own: the runtime folder for the app's socket and lock, and the
// store's folder.

#include "VORKA/utility/PrivateFolder.h"
#include "VORKA/store/CoreDataManager.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorka;
using namespace vorka::app;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kStranger = 65534; // another user, who made a folder first

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders of another user";
        runUser_ = folder_.path() / "run-user";
        fs::create_directories(runUser_);
    }
    fs::path made(const fs::path& path, mode_t mode, uid_t owner = ::getuid()) {
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        if (::chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) ADD_FAILURE() << "chown " << path;
        return path;
    }
    RuntimeFolder runtime(const char* xdg) {
        return userRuntimeFolder(xdg, runUser_, fallback(), ::getuid());
    }
    fs::path fallback() const { return folder_.path() / "home" / ".cache" / "app.vorka.client" / "runtime"; }

    vorka::test::TempFolder folder_;
    fs::path runUser_;
};

TEST_F(PrivateFolderTest, TheRuntimeFolderIsOnlyEverOneTheUserAloneOwns) {
    const auto own = made(folder_.path() / "xdg", 0700);
    EXPECT_EQ(runtime(own.c_str()).path, own.string());

    // Unset: logind's folder for the user, else one made in the user's own cache folder.
    const auto logind = made(runUser_ / std::to_string(::getuid()), 0700);
    EXPECT_EQ(runtime(nullptr).path, logind.string());
    fs::remove(logind);
    auto chosen = runtime(nullptr);
    EXPECT_EQ(chosen.path, fallback().string()) << chosen.error;
    EXPECT_EQ(modeOf(fallback()), 0700u);

    // A folder someone else made first, one others may enter, or a link is passed over and
    // never changed.
    const auto squatted = made(runUser_ / std::to_string(::getuid()), 0700, kStranger);
    const auto loose = made(folder_.path() / "loose", 0755);
    // The group counts as others: its members are other users too.
    const auto toGroup = made(folder_.path() / "group", 0750);
    const auto groupWrites = made(folder_.path() / "group-writes", 0720);
    fs::create_directory_symlink(own, folder_.path() / "link");
    for (const fs::path& given : {loose, toGroup, groupWrites, folder_.path() / "link"}) {
        chosen = runtime(given.c_str());
        EXPECT_EQ(chosen.path, fallback().string()) << given;
    }
    EXPECT_EQ(modeOf(loose), 0755u);
    EXPECT_EQ(modeOf(toGroup), 0750u);

    // When no folder is fit, the error says which were refused and why.
    fs::remove_all(folder_.path() / "home");
    made(fallback(), 0700, kStranger);
    chosen = runtime(loose.c_str());
    EXPECT_EQ(chosen.path, "");
    EXPECT_TRUE(has(chosen.error, "no folder for the app's socket and lock is safe")) << chosen.error;
    EXPECT_TRUE(has(chosen.error, loose.string() + " may be entered by other users (mode 0755"))
        << chosen.error;
    EXPECT_TRUE(has(chosen.error, squatted.string() + " belongs to user 65534")) << chosen.error;
    EXPECT_TRUE(has(chosen.error, fallback().string() + " belongs to user 65534")) << chosen.error;
    EXPECT_TRUE(has(userRuntimeFolder(nullptr, runUser_, {}, ::getuid()).error, "there is no home folder"));
}

TEST_F(PrivateFolderTest, TheStoresFolderIsMendedWhenLooseAndRefusedWhenAnotherUsersAndNeverInTmp) {
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    const auto lines = [&] { return sink->text(); };

    const auto loose = made(folder_.path() / "loose", 0777);
    EXPECT_TRUE(CoreDataManager(loose / "UserInfo.sqlite", logger).isPersistent()) << lines();
    EXPECT_EQ(modeOf(loose), 0700u);
    EXPECT_TRUE(has(lines(), "could be entered by other users (mode 0777); set to 0700")) << lines();
    const auto grouped = made(folder_.path() / "grouped", 0770);
    EXPECT_TRUE(CoreDataManager(grouped / "UserInfo.sqlite", logger).isPersistent()) << lines();
    EXPECT_EQ(modeOf(grouped), 0700u);

    const auto others = made(folder_.path() / "others", 0700, kStranger);
    EXPECT_FALSE(CoreDataManager(others / "UserInfo.sqlite", logger).isPersistent());
    EXPECT_TRUE(has(lines(), others.string() + " belongs to user 65534")) << lines();
    EXPECT_EQ(modeOf(others), 0700u);

    // A file someone else put in a folder that was loose.
    const auto planted = made(folder_.path() / "planted", 0777);
    { CoreDataManager(planted / "UserInfo.sqlite", logger); }
    ASSERT_EQ(::chown((planted / "UserInfo.sqlite").c_str(), kStranger, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(CoreDataManager(planted / "UserInfo.sqlite", logger).isPersistent());
    EXPECT_TRUE(has(lines(), (planted / "UserInfo.sqlite").string() + " belongs to user 65534")) << lines();

    // Without a home the run keeps its rows in memory, and says so.
    EXPECT_FALSE(CoreDataManager({}, logger).isPersistent());
    EXPECT_TRUE(has(lines(), "there is no home folder to keep the store in")) << lines();
    const auto path = CoreDataManager::defaultPath().string();
    EXPECT_NE(path.rfind(fs::temp_directory_path().string(), 0), 0u) << path;
}

} // namespace
