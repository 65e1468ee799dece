/*
 * Drives the SQLite-backed store through its own setters and getters, and compares the result with
 * what separate SQLite connections see in the file. Each test has its own temporary folder, while
 * all stores opened within one test share that folder's file and one log in memory. Opening
 * another store on the same path plays the part of a restart. Later tests build files of earlier
 * schemas, damaged files and refused writes by hand, then check both the rows and the number of
 * log lines.
 */
#include "VORKA/store/CoreDataManager.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorka;
using namespace vorka::app;

namespace {

class CoreDataManagerTest : public ::testing::Test {
protected:
    // The app.vorka.client folder is missing in a new fixture. SQLite creates a missing file but
    // not a missing folder, so a test opens a store or makes the folder before it calls sql().
    std::filesystem::path file() const { return folder_.path() / "app.vorka.client" / "UserInfo.sqlite"; }
    // Each call is a new store on the same path. One used as a temporary, as in open()->userID(),
    // is closed again at the end of that statement.
    std::unique_ptr<CoreDataManager> open() { return std::make_unique<CoreDataManager>(file(), logger_); }

    // Writes straight into the file, as an older release or a failed delete could have left it.
    void sql(const std::string& statement) {
        sqlite3* db = nullptr;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        // The message from sqlite3_exec belongs to the caller; freeing null does nothing, so the
        // success path needs no check.
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Counts over a connection of its own, so it sees only committed rows. A missing table makes
    // the prepare fail and leaves the statement null; stepping that does not give SQLITE_ROW, so
    // the result is -1 and not 0.
    int count(const char* table) {
        sqlite3* db = nullptr;
        sqlite3_open(file().c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &s, nullptr);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    }
    // Covers every store opened so far in the test, since they all log to the one sink.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        for (const auto& r : sink_->records())
            lines.push_back(r.message);
        return lines;
    }

    vorka::test::TempFolder folder_;
    // Declared before logger_, which is built from it: members are initialised in order of
    // declaration.
    std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
    log::Logger logger_{sink_};
};

// The fields are filled with values that differ from empty, none or false, so a column that is not
// stored shows up when the row is read back.
api::ServiceModel service(std::int64_t no, std::string subID) {
    api::ServiceModel s;
    s.no = no;
    s.subID = std::move(subID);
    s.serviceType = api::VPNServiceType::dynamicVPN;
    s.publicIP = "203.0.113.7";
    s.endDate = "2026-12-31";
    s.payType = api::VPNServicePaymentType::billing;
    s.connectType = api::ServiceConnectType::connected;
    s.isEndService = true;
    s.registDate = "2026-01-01";
    s.hasUnpaidOrder = true;
    return s;
}

} // namespace

// Opening alone creates the folder, the file and the schema but no rows, so each getter answers
// none and not an empty text.
TEST_F(CoreDataManagerTest, AFreshStoreIsEmptyAndItsFileIsPrivateWithWalAndASchemaVersion) {
    auto store = open();
    EXPECT_TRUE(store->isPersistent());
    EXPECT_FALSE(store->fetchService());
    EXPECT_FALSE(store->userID());
    EXPECT_FALSE(store->userMemberType());
    EXPECT_FALSE(store->fetchSetting());
    // The mask keeps only the rwx bits of owner, group and others: the file must be 0600 and its
    // folder 0700.
    EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(file().parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    sqlite3* db = nullptr;
    sqlite3_open(file().c_str(), &db);
    // Reads the first column as text, which is why the numeric user_version is compared with a
    // std::to_string below. The text is copied before sqlite3_finalize frees it.
    auto pragma = [&](const char* q) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, q, -1, &s, nullptr);
        std::string value =
            sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
        sqlite3_finalize(s);
        return value;
    };
    // WAL mode is recorded in the database file, so a second connection reports it without having
    // asked for it.
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA user_version"), std::to_string(CoreDataManager::schemaVersion));
    sqlite3_close(db);
}

TEST_F(CoreDataManagerTest, SettersMakeOneRowWithDefaultsAndChangeItAfterwards) {
    auto store = open();
    // No Setting row exists yet: this setter has to make it, with the other columns at their
    // defaults. The later setters must then update that same row, which the count of 1 confirms.
    store->setShortcutConnect("Q");
    auto setting = store->fetchSetting();
    ASSERT_TRUE(setting);
    EXPECT_FALSE(setting->autoLogin);
    EXPECT_FALSE(setting->saveID);
    EXPECT_EQ(setting->shortcutConnect, "Q");
    EXPECT_FALSE(setting->shortcutDisconnect);

    store->setSaveID(true);
    store->setAutoLogin(true);
    store->setShortcutDisconnect("");
    EXPECT_EQ(count("Setting"), 1);
    // The first store is still open here, so the values come from what it committed to the file
    // and not from its closing.
    setting = open()->fetchSetting(); // across a restart
    ASSERT_TRUE(setting);
    EXPECT_TRUE(setting->autoLogin);
    EXPECT_TRUE(setting->saveID);
    EXPECT_EQ(setting->shortcutConnect, "Q");
    EXPECT_EQ(setting->shortcutDisconnect, ""); // stored unchanged, not dropped
}

TEST_F(CoreDataManagerTest, WhereSeveralRowsStandTheFirstInEachEntitysOrderIsRead) {
    // Opened and closed at once, just to create the tables the inserts below need.
    open();
    // The expected row of each table is inserted second: insertion order would give zed, X and
    // beta, while the reads must give amy, Y and alpha.
    sql("INSERT INTO User (id, memberType) VALUES ('zed', 'sub'), ('amy', 'main');"
        "INSERT INTO Setting (autoLogin, saveID, shortcutConnect) VALUES (1, 1, 'X'), (0, 0, 'Y');"
        "INSERT INTO Service (no, subID) VALUES (2, 'beta'), (1, 'alpha');");
    auto store = open();
    EXPECT_EQ(store->userID(), "amy");
    EXPECT_EQ(store->userMemberType(), "main");
    EXPECT_EQ(store->fetchSetting()->shortcutConnect, "Y");
    EXPECT_EQ(store->fetchService()->subID, "alpha");

    // A setter changes the row that is read, not a second one.
    store->setShortcutConnect("Z");
    // Had the setter changed the X row, the read would still give Y; had it added a row, the count
    // would be 3.
    EXPECT_EQ(store->fetchSetting()->shortcutConnect, "Z");
    EXPECT_EQ(count("Setting"), 2);

    // Saving replaces every row of the entity.
    store->saveUser("kim", "sub");
    store->saveService(service(3, "gamma"));
    EXPECT_EQ(count("User"), 1);
    EXPECT_EQ(count("Service"), 1);
    EXPECT_EQ(store->fetchService()->subID, "gamma");
}

TEST_F(CoreDataManagerTest, AServiceReadsBackAsTheModelKeepsIt) {
    auto store = open();
    // 2147483647 is the largest signed 32-bit value. The next number, 5000000000, would come back
    // as 705032704 if it were cut to 32 bits anywhere on the way.
    store->saveService(service(2147483647, "line01"));
    store->saveService(service(5000000000, "line02")); // past 32 bits: kept as it is
    auto read = store->fetchService();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->no, 5000000000);
    EXPECT_EQ(read->id(), 5000000000);
    EXPECT_EQ(read->subID, "line02");
    EXPECT_EQ(read->serviceType, api::VPNServiceType::dynamicVPN);
    EXPECT_EQ(read->payType, api::VPNServicePaymentType::billing);
    EXPECT_EQ(read->connectType, api::ServiceConnectType::connected);
    EXPECT_TRUE(read->isEndService);
    EXPECT_EQ(read->registDate, "");    // not stored
    EXPECT_FALSE(read->hasUnpaidOrder); // not stored
    // Two saves, one row: the second save replaced the first.
    EXPECT_EQ(count("Service"), 1);

    // Unset optionals must come back unset, not as some default kind, and the previous row's
    // values must not linger.
    auto bare = service(2147483647, "line03");
    bare.serviceType.reset();
    bare.payType.reset();
    bare.connectType = api::ServiceConnectType::disconnected;
    bare.isEndService = false;
    store->saveService(bare);
    read = store->fetchService();
    EXPECT_EQ(read->no, 2147483647);
    EXPECT_FALSE(read->serviceType);
    EXPECT_FALSE(read->payType);
    EXPECT_EQ(read->connectType, api::ServiceConnectType::disconnected);
    EXPECT_FALSE(read->isEndService);

    // Stored texts another writer left: only the exact words count.
    const struct {
        // Spliced into the INSERT as the values of connectType, serviceEndedYn and serviceType, in
        // that order.
        const char* sql;
        api::ServiceConnectType connect;
        bool ended;
        std::optional<api::VPNServiceType> type;
    } cases[] = {
        {"NULL, NULL, NULL", api::ServiceConnectType::disconnected, false, std::nullopt},
        {"'Connected', 'y', 'Static'", api::ServiceConnectType::disconnected, false, std::nullopt},
        {"'connected', 'Y', 'static'", api::ServiceConnectType::connected, true,
         api::VPNServiceType::staticVPN},
        {"'', '', ''", api::ServiceConnectType::disconnected, false, std::nullopt},
    };
    // An unknown word never fails the read, it falls back: 'Connected' reads as disconnected, 'y'
    // as not ended and 'Static' as no type, because the match is case-sensitive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        sql(std::string("DELETE FROM Service; INSERT INTO Service (no, subID, connectType, serviceEndedYn, "
                        "serviceType) VALUES (1, NULL, ") +
            c.sql + ")");
        // The store has been open since before the insert, so this also shows that it reads the
        // file and not a remembered model. subID is stored as NULL and publicIP is left out; both
        // read as empty text.
        read = store->fetchService();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->subID, "");
        EXPECT_EQ(read->publicIP, "");
        EXPECT_EQ(read->connectType, c.connect);
        EXPECT_EQ(read->isEndService, c.ended);
        EXPECT_EQ(read->serviceType, c.type);
    }
}

TEST_F(CoreDataManagerTest, TextWithQuotesAndKoreanRoundTrips) {
    // The single quote would end an SQL literal and the rest would run as a statement if the store
    // pasted values into its SQL.
    const std::string tricky = "o'brien \"x\"; DROP TABLE User;-- 김철수 ✓";
    {
        // The scope closes this store, so the checks below read from a reopened file.
        auto store = open();
        store->saveUser(tricky, "메인");
        store->setShortcutConnect("ㅋ");
        auto s = service(1, tricky);
        s.publicIP = "'); DELETE FROM Service;--";
        store->saveService(s);
    }
    auto store = open();
    EXPECT_EQ(store->userID(), tricky);
    EXPECT_EQ(store->userMemberType(), "메인");
    EXPECT_EQ(store->fetchSetting()->shortcutConnect, "ㅋ");
    EXPECT_EQ(store->fetchService()->subID, tricky);
    EXPECT_EQ(store->fetchService()->publicIP, "'); DELETE FROM Service;--");

    // No ID given: the empty text, which reads back as the empty text, not as none.
    store->saveUser(std::nullopt, std::nullopt);
    EXPECT_EQ(store->userID(), "");
    EXPECT_EQ(store->userMemberType(), "");
    // Deleting the row is what turns the answer into none; a save without an ID still leaves a
    // row.
    store->deleteAll(CoreDataManager::Entity::user);
    EXPECT_FALSE(store->userID());
}

TEST_F(CoreDataManagerTest, AStoreThatCannotBeWrittenIsLoggedOnceAndKeepsWhatItHad) {
    auto store = open();
    store->saveUser("amy", "main");
    store->setSaveID(true);

    // Another connection holds the write lock, as a second instance of the app could.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // In WAL mode this takes the write lock while readers may go on. It stays held until the
    // ROLLBACK, so the three writes in between are refused.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    store->saveUser("zed", "sub");
    store->setSaveID(false);
    store->deleteAll(CoreDataManager::Entity::user);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(store->userID(), "amy");
    EXPECT_EQ(store->userMemberType(), "main");
    EXPECT_TRUE(store->fetchSetting()->saveID);
    const auto lines = logLines();
    // Three refused writes, a save, a setter and a delete, yet one line: repeats of the failure
    // are not logged again.
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(lines[0].rfind("[Core Data] Failed to save the store: ", 0), 0u) << lines[0];

    // Once the lock is gone, writing works again.
    store->saveUser("zed", "sub");
    EXPECT_EQ(store->userID(), "zed");
}

// The member's data folder was made read-only: the rows are still read, writes are refused and
// logged once, and nothing changes.
TEST_F(CoreDataManagerTest, AReadOnlyStoreIsReadLoggedOnceAndUnchanged) {
    // The row has to be written before the permissions are taken away below.
    open()->saveUser("amy", "main");
    // Returns a number instead of using the test macros, because under root it runs in a forked
    // child, whose exit status is all the parent gets to see. The child's log records stay in its
    // own copy of the sink.
    auto check = [this] {
        auto store = open();
        if (store->userID() != "amy") return 1;
        store->saveUser("zed", "sub");
        store->setSaveID(true);
        // No setting was ever stored, so one being present here would mean the refused setSaveID
        // had taken effect.
        if (store->userID() != "amy" || store->fetchSetting()) return 2;
        if (sink_->records().size() != 2) return 3; // read-only at open, then the first failed write
        for (const auto& r : sink_->records())
            if (r.message.rfind("[Core Data] ", 0) != 0) return 4;
        return 0;
    };
    if (::geteuid() != 0) {
        std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
        // The folder loses its write bit too, so SQLite cannot create its side files next to the
        // database.
        std::filesystem::permissions(file().parent_path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(check(), 0);
        return;
    }
    // Root writes anywhere: check as an ordinary user in a child process, whose store it is.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to drop to";
    // The iterator below yields what is inside the folder but not the folder itself, which keeps
    // its owner. The other user therefore needs the search bit on it to reach the file.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
    // Set for the owner, who after the loop above is the user the child turns into.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    std::filesystem::permissions(file().parent_path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user ID is dropped, the process may no longer change its
        // group. Exit code 9 lies outside the 0 to 4 of check(). _exit skips the fixture's
        // destructors, so the child does not delete the folder the parent still uses.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(9);
        ::_exit(check());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this comes before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Gives the files back to root, then reads them as root to show that the row on disk is still
    // the first one.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 0, 0), 0) << entry.path();
    EXPECT_EQ(open()->userID(), "amy");
}

TEST_F(CoreDataManagerTest, ACorruptFileIsLoggedLeftAloneAndTheRunGoesOnInMemory) {
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::permissions(file().parent_path(), std::filesystem::perms::owner_all);
    // A run of 'x' lacks the header that every SQLite database starts with, so SQLite rejects the
    // file when it reads it.
    const std::string garbage(4096, 'x');
    std::ofstream(file(), std::ios::binary) << garbage;

    auto store = open();
    EXPECT_FALSE(store->isPersistent());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[Core Data] Failed to load persistent stores: ", 0), 0u) << lines[0];

    EXPECT_FALSE(store->userID());
    // With the file unusable, the row goes to a store in memory, which serves reads until the
    // store object is gone.
    store->saveUser("amy", "main");
    EXPECT_EQ(store->userID(), "amy"); // this run still remembers
    // Compares the whole file byte for byte after the save, so neither the failed open nor the
    // write may have touched it.
    std::ifstream in(file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST_F(CoreDataManagerTest, AFileFromALaterReleaseIsNotTouched) {
    open()->saveUser("amy", "main");
    // Any version above CoreDataManager::schemaVersion would do; 99 also serves as the number to
    // look for in the log.
    sql("PRAGMA user_version = 99");
    auto store = open();
    EXPECT_FALSE(store->isPersistent());
    EXPECT_FALSE(store->userID());
    store->saveUser("zed", "sub");
    EXPECT_EQ(count("User"), 1);
    EXPECT_EQ(open()->userID(), std::nullopt); // still refused, still logged by that instance
    ASSERT_FALSE(logLines().empty());
    EXPECT_NE(logLines()[0].find("schema version 99"), std::string::npos);
}

// A write that fails after its transaction began (here a trigger refuses the new row, after the
// old rows were deleted): the whole change is undone, and the next writes still commit.
TEST_F(CoreDataManagerTest, AWriteFailingInsideItsTransactionIsUndoneAndLaterWritesCommit) {
    auto store = open();
    store->saveService(service(1, "S0000001"));
    store->saveUser("amy", "main");
    // RAISE(ABORT) undoes only the failing INSERT and leaves the transaction open with the old row
    // already deleted. S0000001 can therefore come back only if the store rolls the transaction
    // back itself.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON Service BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    store->saveService(service(2, "S0000002"));
    ASSERT_TRUE(store->fetchService());
    EXPECT_EQ(store->fetchService()->subID, "S0000001");
    EXPECT_EQ(count("Service"), 1);
    // One failed save gives one line, which carries SQLite's own text, here the trigger's word.
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_NE(logLines()[0].find("refused"), std::string::npos) << logLines()[0];

    // Nothing is left open: another connection can write, and this one's writes reach the file.
    sql("DROP TRIGGER refuse");
    store->saveUser("zed", "sub");
    store->saveService(service(3, "S0000003"));
    // The first store would see its own uncommitted changes, so a second one does the reading.
    auto again = open();
    EXPECT_EQ(again->userID(), "zed");
    EXPECT_EQ(again->fetchService()->subID, "S0000003");
}

// Each line keeps the protocol it last connected with, one row a line, across reopenings.
TEST_F(CoreDataManagerTest, ALineKeepsTheProtocolItLastConnectedWith) {
    {
        auto store = open();
        EXPECT_FALSE(store->lineProtocol("S0000001"));
        store->saveLineProtocol("S0000001", "OpenVPN");
        store->saveLineProtocol("S0000002", "IKEv2");
        // Saving again for a line replaces its protocol: S0000001 goes from OpenVPN to IKEv2, and
        // three saves leave two rows.
        store->saveLineProtocol("S0000001", "IKEv2");
    }
    auto store = open();
    EXPECT_EQ(store->lineProtocol("S0000001"), "IKEv2");
    EXPECT_EQ(store->lineProtocol("S0000002"), "IKEv2");
    // A line that never connected has no protocol, rather than a default one.
    EXPECT_FALSE(store->lineProtocol("S0000003"));
    EXPECT_EQ(count("LineProtocol"), 2);
    EXPECT_TRUE(logLines().empty());
}

// Each member keeps one changing line, their latest, across reopenings; a member's delete leaves the
// others' rows.
TEST_F(CoreDataManagerTest, EachMemberKeepsTheirLatestChangingLine) {
    {
        auto store = open();
        store->saveChangingLine("amy", "S0000001");
        // Replaces amy's S0000001; the key is the member, not the line.
        store->saveChangingLine("amy", "S0000002");
        store->saveChangingLine("bob", "S0000003");
    }
    auto store = open();
    EXPECT_EQ(store->changingLine("amy"), "S0000002");
    EXPECT_EQ(count("ChangingLine"), 2) << "one row a member";
    // Passing none deletes the member's row. Both checks below use newly opened stores, so the
    // delete has reached the file.
    store->saveChangingLine("amy", std::nullopt);
    EXPECT_FALSE(open()->changingLine("amy"));
    EXPECT_EQ(open()->changingLine("bob"), "S0000003");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(logLines().empty()) << logLines().front();
}

// A file of schema 2 (the line protocols, no changing lines) keeps its rows and gains the table.
TEST_F(CoreDataManagerTest, AStoreOfTheSecondVersionGainsTheChangingLines) {
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::permissions(file().parent_path(), std::filesystem::perms::owner_all);
    // No store has run yet, so the tables are written out as schema 2 had them. The version number
    // is what tells the store which tables to expect.
    sql("PRAGMA journal_mode=WAL;"
        "CREATE TABLE User (id TEXT, memberType TEXT);"
        "CREATE TABLE Setting (autoLogin INTEGER NOT NULL DEFAULT 0, saveID INTEGER NOT NULL DEFAULT 0, "
        "shortcutConnect TEXT, shortcutDisconnect TEXT);"
        "CREATE TABLE Service (no INTEGER NOT NULL DEFAULT 0, subID TEXT, serviceType TEXT, publicIP TEXT, "
        "endDate TEXT, payType TEXT, connectType TEXT, serviceEndedYn TEXT);"
        "CREATE TABLE LineProtocol (subID TEXT PRIMARY KEY NOT NULL, protocol TEXT NOT NULL);"
        "INSERT INTO User VALUES ('amy', 'main');"
        "INSERT INTO LineProtocol VALUES ('S0000007', 'IKEv2');"
        "PRAGMA user_version = 2;");

    {
        auto store = open();
        EXPECT_EQ(store->userID(), "amy");
        EXPECT_EQ(store->lineProtocol("S0000007"), "IKEv2");
        // This works only if opening has created the ChangingLine table, which the file above does
        // not have.
        store->saveChangingLine("amy", "S0000007");
    }
    // A second open finds the file already upgraded and must leave the new row in place.
    EXPECT_EQ(open()->changingLine("amy"), "S0000007");
    EXPECT_TRUE(logLines().empty()) << logLines().front();
}

// A file the previous release made (schema 1, no LineProtocol) opens with its rows, gains the
// table, and is then at the current version.
TEST_F(CoreDataManagerTest, AStoreOfTheFirstVersionKeepsItsRowsAndGainsTheLineProtocols) {
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::permissions(file().parent_path(), std::filesystem::perms::owner_all);
    // Schema 1 has neither LineProtocol nor ChangingLine, so one open has to carry the file over
    // more than one version.
    sql("PRAGMA journal_mode=WAL;"
        "CREATE TABLE User (id TEXT, memberType TEXT);"
        "CREATE TABLE Setting (autoLogin INTEGER NOT NULL DEFAULT 0, saveID INTEGER NOT NULL DEFAULT 0, "
        "shortcutConnect TEXT, shortcutDisconnect TEXT);"
        "CREATE TABLE Service (no INTEGER NOT NULL DEFAULT 0, subID TEXT, serviceType TEXT, publicIP TEXT, "
        "endDate TEXT, payType TEXT, connectType TEXT, serviceEndedYn TEXT);"
        "INSERT INTO User VALUES ('amy', 'main');"
        "INSERT INTO Setting VALUES (1, 1, 'Q', NULL);"
        "INSERT INTO Service VALUES (7, 'S0000007', 'static', '198.51.100.7', '2027-01-01', 'normal', "
        "'disconnected', 'N');"
        "PRAGMA user_version = 1;");

    auto store = open();
    EXPECT_TRUE(store->isPersistent());
    EXPECT_EQ(store->userID(), "amy");
    ASSERT_TRUE(store->fetchSetting());
    EXPECT_EQ(store->fetchSetting()->shortcutConnect, "Q");
    ASSERT_TRUE(store->fetchService());
    EXPECT_EQ(store->fetchService()->subID, "S0000007");
    // The upgrade adds an empty table: a service row already in the file does not give its line a
    // protocol.
    EXPECT_FALSE(store->lineProtocol("S0000007"));
    store->saveLineProtocol("S0000007", "IKEv2");
    EXPECT_EQ(open()->lineProtocol("S0000007"), "IKEv2");
    EXPECT_TRUE(logLines().empty()) << logLines().front();

    sqlite3* db = nullptr;
    sqlite3_open(file().c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The version in the file must have moved from 1 to the current one, or the next open would
    // take it for an old file again.
    EXPECT_EQ(sqlite3_column_int(s, 0), CoreDataManager::schemaVersion);
    sqlite3_finalize(s);
    sqlite3_close(db);
}
