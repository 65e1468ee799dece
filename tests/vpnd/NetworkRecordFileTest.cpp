/*
 * Checks how the record of applied network settings is saved, found again by a later run and used
 * to undo what was left. The tests write records through NetworkRecordFile or place files by hand,
 * then look at what leftIn returns and at what it deletes or leaves in the folder. The last one
 * goes through the whole restore, with a resolver file inside the test's own folder so that the
 * machine's is not touched.
 */
#include "vpnd/NetworkRecordFile.h"
#include "tests/support/TempFolder.h"
#include "vpnd/NetworkConfigurators.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorka;
namespace fs = std::filesystem;

namespace {

class NetworkRecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One route and one resolver entry, so that the comparison after reading back covers both
        // parts of a record.
        applied.changes = {{net::AppliedNetwork::Change::Kind::route, false, "10.200.0.1/32", "vkc0"}};
        applied.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::file, "tun0", std::nullopt};
    }

    // Fills the 32 characters with one letter, so name('a') and name('b') are separate files of
    // the same form.
    std::string name(char fill) const { return "applied-" + std::string(32, fill) + ".json"; }

    vorka::test::TempFolder temp{"vorka-record"};
    std::string dir = temp.string();
    net::AppliedNetwork applied;
    std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
    log::Logger logger{sink};
};

TEST_F(NetworkRecordFileTest, SavedRecordIsPrivateAndReadBackUntilRemoved) {
    auto record = vpnd::NetworkRecordFile::create(dir);
    record->save(applied);
    struct stat info {};
    ASSERT_EQ(::stat(record->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto left = vpnd::NetworkRecordFile::leftIn(dir, logger);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, record->path());
    EXPECT_EQ(left[0].applied, applied);
    record->remove();
    EXPECT_TRUE(vpnd::NetworkRecordFile::leftIn(dir, logger).empty());
    // Stricter than the check above: the folder must be empty, with no temporary file left from
    // the save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

// Only our own well-formed files count; links are not followed and what is not ours stays.
TEST_F(NetworkRecordFileTest, LeftRecordsAreOnlyOurOwnWellFormedFiles) {
    // A valid record under another name, so that the link to it can be turned down for being a
    // link and not for its content.
    vpnd::NetworkRecordFile elsewhere(dir + "/elsewhere.json");
    elsewhere.save(applied);
    fs::create_symlink(dir + "/elsewhere.json", dir + "/" + name('a'));
    // Readable JSON, but the prefix carries further words after the address.
    std::ofstream(dir + "/" + name('b'))
        << R"({"changes":[{"kind":"route","family":4,"prefix":"1.2.3.4/32 table 9","device":"eth0"}]})";
    std::ofstream(dir + "/" + name('c')) << "not json";
    // Valid content under a name without the 32 characters, so the name alone rules it out.
    std::ofstream(dir + "/applied-1.json") << toJson(applied).dump();
    std::ofstream(dir + "/" + name('e') + ".tmp") << "{\"chan"; // a write cut short
    fs::create_directory(dir + "/" + name('d'));
    // Well-formed, but another user's: a member could have put it there to have routes removed.
    if (::geteuid() == 0) {
        // Done as root only, since giving a file to another user needs that right.
        std::ofstream(dir + "/" + name('f')) << toJson(applied).dump();
        ASSERT_EQ(::chown((dir + "/" + name('f')).c_str(), 65534, 65534), 0);
    }

    // The call also cleans up, so the checks below must follow it: broken files and cut-short
    // writes under our names go, while the link, the folder and foreign names stay.
    EXPECT_TRUE(vpnd::NetworkRecordFile::leftIn(dir, logger).empty());
    EXPECT_TRUE(fs::exists(dir + "/elsewhere.json")) << "a link's target was touched";
    EXPECT_TRUE(fs::is_symlink(dir + "/" + name('a')));
    EXPECT_FALSE(fs::exists(dir + "/" + name('b'))) << "a malformed record was kept";
    EXPECT_FALSE(fs::exists(dir + "/" + name('c')));
    EXPECT_TRUE(fs::exists(dir + "/applied-1.json"));
    EXPECT_TRUE(fs::exists(dir + "/" + name('d')));
    EXPECT_FALSE(fs::exists(dir + "/" + name('e') + ".tmp"));
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(dir + "/" + name('f')));
    }
}

} // namespace

namespace {

// A crash under an earlier version left its copy of the resolver file beside it; the next start
// (where /etc is read-only) takes the copy into the state folder and puts the user's file back.
TEST_F(NetworkRecordFileTest, ARestoreFindsTheCopyAnEarlierVersionKeptBesideTheFile) {
    const std::string etc = dir + "/etc", state = dir + "/state";
    fs::create_directories(etc);
    fs::create_directories(state);
    const std::string resolver = etc + "/resolv.conf";
    // Made by the configurator's own fileContent, so the file reads as a tunnel on tun0 would have
    // left it.
    std::ofstream(resolver) << net::ResolvConfDnsConfigurator::fileContent("tun0",
                                                                           {{"10.8.0.1"}, {}, std::nullopt});
    std::ofstream(resolver + ".vorka-saved") << "nameserver 192.0.2.53\n";
    net::AppliedNetwork dnsOnly;
    dnsOnly.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::file, "tun0", std::nullopt};
    // The object is gone at the end of this statement while its file has to stay on disk, just as
    // after a crash.
    vpnd::NetworkRecordFile::create(state)->save(dnsOnly);

    vpnd::restoreLeftNetworkSettings(state, vpnd::ResolverChoice(resolver), logger);
    std::stringstream text;
    text << std::ifstream(resolver).rdbuf();
    EXPECT_EQ(text.str(), "nameserver 192.0.2.53\n");
    // Record and copy are both gone afterwards, so the next start finds nothing to undo a second
    // time.
    EXPECT_TRUE(vpnd::NetworkRecordFile::leftIn(state, logger).empty());
    EXPECT_FALSE(fs::exists(state + "/resolv.conf.saved"));
}

} // namespace
