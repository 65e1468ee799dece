#include "VORKA/store/CoreDataManager.h"

#include "VORKA/utility/AppConstant.h"
#include "VORKA/utility/PrivateFolder.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka::app {

namespace {

constexpr std::string_view subsystem = "VORKA";
constexpr std::string_view category = "CoreData";

constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS User (
    id TEXT,
    memberType TEXT
);
CREATE TABLE IF NOT EXISTS Setting (
    autoLogin INTEGER NOT NULL DEFAULT 0,
    saveID INTEGER NOT NULL DEFAULT 0,
    shortcutConnect TEXT,
    shortcutDisconnect TEXT
);
CREATE TABLE IF NOT EXISTS Service (
    no INTEGER NOT NULL DEFAULT 0,
    subID TEXT,
    serviceType TEXT,
    publicIP TEXT,
    endDate TEXT,
    payType TEXT,
    connectType TEXT,
    serviceEndedYn TEXT
);
CREATE TABLE IF NOT EXISTS LineProtocol (
    subID TEXT PRIMARY KEY NOT NULL,
    protocol TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ChangingLine (
    member TEXT PRIMARY KEY NOT NULL,
    subID TEXT NOT NULL
);
)sql";

// The read order of each entity; rowid only breaks ties, so the pick is the same on every read.
constexpr const char* firstSetting =
    "SELECT autoLogin, saveID, shortcutConnect, shortcutDisconnect, rowid FROM Setting "
    "ORDER BY saveID ASC, rowid ASC LIMIT 1";
constexpr const char* firstService =
    "SELECT no, subID, serviceType, publicIP, endDate, payType, connectType, serviceEndedYn FROM Service "
    "ORDER BY subID ASC, rowid ASC LIMIT 1";

class StoreError : public std::runtime_error {
public:
    explicit StoreError(sqlite3* db)
        : std::runtime_error(sqlite3_errmsg(db)), code_(sqlite3_errcode(db) & 0xff) {}
    StoreError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A file URI for SQLite: everything but unreserved characters and "/" percent-encoded.
std::string fileURI(const std::filesystem::path& path, const char* query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?" + query;
}

} // namespace

// One prepared statement; every value goes in through a bound parameter.
struct CoreDataManager::Statement {
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw StoreError(db);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const std::optional<std::string>& text) {
        const int rc = text ? sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()),
                                                SQLITE_TRANSIENT)
                            : sqlite3_bind_null(stmt_, index);
        if (rc != SQLITE_OK) throw StoreError(db_);
    }
    void bind(int index, std::int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw StoreError(db_);
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(db_);
    }
    void run() {
        while (step()) {
        }
    }
    std::optional<std::string> text(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

namespace {

void execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StoreError(text, sqlite3_errcode(db) & 0xff);
    }
}

// BEGIN IMMEDIATE ... COMMIT; anything thrown in between rolls the whole change back, so a
// failed write never leaves half of it (a deleted row without its replacement).
template <class Body> void transaction(sqlite3* db, Body&& body) {
    execute(db, "BEGIN IMMEDIATE");
    try {
        body();
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

const char* tableName(CoreDataManager::Entity entity) {
    switch (entity) {
    case CoreDataManager::Entity::user:
        return "User";
    case CoreDataManager::Entity::setting:
        return "Setting";
    case CoreDataManager::Entity::service:
        return "Service";
    }
    return "User";
}

} // namespace

CoreDataManager::CoreDataManager(std::filesystem::path path, log::Logger& logger)
    : path_(std::move(path)), logger_(logger) {
    if (!openFile()) openMemory();
}

CoreDataManager::~CoreDataManager() {
    sqlite3_close_v2(db_);
}

std::filesystem::path CoreDataManager::defaultPath() {
    // Never a shared folder such as /tmp: without a home the run keeps its rows in memory.
    const auto data = xdgFolder("XDG_DATA_HOME", ".local/share");
    if (data.empty()) return {};
    return data / AppConstant::bundleIdentifier() / "UserInfo.sqlite";
}

bool CoreDataManager::isPersistent() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

void CoreDataManager::report(Failure failure, const std::string& what) const {
    auto& done = reported_[static_cast<int>(failure)];
    if (done) return;
    done = true;
    std::string line;
    switch (failure) {
    case Failure::open:
        line = "[Core Data] Failed to load persistent stores: " + what;
        break;
    case Failure::read:
        line = "[Core Data] Failed to read the store: " + what;
        break;
    case Failure::write:
        line = "[Core Data] Failed to save the store: " + what;
        break;
    }
    logger_.write(log::Level::error, subsystem, category, line);
}

bool CoreDataManager::openFile() {
    if (path_.empty()) {
        report(Failure::open, "there is no home folder to keep the store in");
        return false;
    }
    // The folder must be the member's alone: one with a loose mode is mended, one of another
    // user's (who could read or swap the file) is refused.
    const auto folder = preparePrivateFolder(path_.parent_path(), ::geteuid(), true);
    if (!folder.ok()) {
        report(Failure::open, folder.error);
        return false;
    }
    if (!folder.mended.empty())
        logger_.write(log::Level::info, subsystem, category, "[Core Data] " + folder.mended);
    struct stat file {};
    if (::lstat(path_.c_str(), &file) == 0 && file.st_uid != ::geteuid()) {
        report(Failure::open, path_.string() + " belongs to user " + std::to_string(file.st_uid));
        return false;
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        report(Failure::open, db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    ::chmod(path_.c_str(), 0600);
    sqlite3_busy_timeout(db_, 2000);
    const auto prepared = prepareSchema();
    if (prepared == Prepared::ok) {
        persistent_ = true;
        return true;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (prepared != Prepared::readOnly) return false;
    if (openReadOnly()) return true;
    report(Failure::open, "the store can be neither read nor written");
    return false;
}

// A store we may read but not write (its file or folder is read-only): keep what it holds for this
// run; every write then fails, is logged once, and leaves the rows as they were.
bool CoreDataManager::openReadOnly() {
    const std::string uri = fileURI(path_, "immutable=1");
    if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    try {
        Statement s(db_, "PRAGMA user_version");
        // An older file lacks only later tables: reading those fails, and is logged, like any read.
        if (s.step() && s.integer(0) >= 1 && s.integer(0) <= schemaVersion) {
            report(Failure::open, "the store is read-only; changes are not kept");
            persistent_ = true;
            return true;
        }
    } catch (const StoreError&) {
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
}

void CoreDataManager::openMemory() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return;
    }
    prepareSchema();
}

CoreDataManager::Prepared CoreDataManager::prepareSchema() {
    try {
        int version = 0;
        {
            Statement s(db_, "PRAGMA user_version");
            if (s.step()) version = static_cast<int>(s.integer(0));
        }
        if (version > schemaVersion) {
            // A later release wrote this file; leave it as it is.
            report(Failure::open, "the store has schema version " + std::to_string(version) +
                                      ", this release knows " + std::to_string(schemaVersion));
            return Prepared::failed;
        }
        // A file opened read-only keeps its journal mode; that is no reason to give up reading it.
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (version < schemaVersion) {
            // Every table is made "if not exists": a file of an earlier version gains the tables
            // it lacks and keeps its rows.
            transaction(db_, [&] {
                execute(db_, schema);
                execute(db_, ("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
            });
        }
        return Prepared::ok;
    } catch (const StoreError& e) {
        if (e.code() == SQLITE_READONLY || e.code() == SQLITE_CANTOPEN) return Prepared::readOnly;
        report(Failure::open, e.what());
        return Prepared::failed;
    }
}

std::optional<api::ServiceModel> CoreDataManager::fetchService() const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    try {
        Statement s(db_, firstService);
        if (!s.step()) return std::nullopt;
        const auto connect = s.text(6).value_or("disconnected") == "connected"
                                 ? api::ServiceConnectType::connected
                                 : api::ServiceConnectType::disconnected;
        return api::ServiceModel(s.integer(0), s.text(1).value_or(""), s.text(2).value_or(""),
                                 s.text(3).value_or(""), s.text(4).value_or(""), s.text(5).value_or(""),
                                 connect, s.text(7) == "Y", "", false);
    } catch (const StoreError& e) {
        report(Failure::read, e.what());
        return std::nullopt;
    }
}

void CoreDataManager::saveService(const api::ServiceModel& service) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    try {
        transaction(db_, [&] {
            Statement(db_, "DELETE FROM Service").run();
            Statement s(
                db_, "INSERT INTO Service (no, serviceType, endDate, publicIP, subID, payType, connectType, "
                     "serviceEndedYn) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
            // SQLite keeps all 64 bits, so a number outside 32 bits is stored unchanged.
            s.bind(1, service.no);
            s.bind(2, service.serviceType ? std::optional<std::string>(api::rawValue(*service.serviceType))
                                          : std::nullopt);
            s.bind(3, service.endDate);
            s.bind(4, service.publicIP);
            s.bind(5, service.subID);
            s.bind(6, service.payType ? std::optional<std::string>(api::rawValue(*service.payType))
                                      : std::nullopt);
            s.bind(7, std::string(api::rawValue(service.connectType)));
            s.bind(8, std::string(service.isEndService ? "Y" : "N"));
            s.run();
        });
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

std::optional<std::string> CoreDataManager::lineProtocol(const std::string& subID) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    try {
        Statement s(db_, "SELECT protocol FROM LineProtocol WHERE subID = ?1");
        s.bind(1, subID);
        if (!s.step()) return std::nullopt;
        return s.text(0);
    } catch (const StoreError& e) {
        report(Failure::read, e.what());
        return std::nullopt;
    }
}

void CoreDataManager::saveLineProtocol(const std::string& subID, const std::string& protocol) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    try {
        Statement s(db_, "INSERT OR REPLACE INTO LineProtocol (subID, protocol) VALUES (?1, ?2)");
        s.bind(1, subID);
        s.bind(2, protocol);
        s.run();
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

std::optional<std::string> CoreDataManager::changingLine(const std::string& member) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    try {
        Statement s(db_, "SELECT subID FROM ChangingLine WHERE member = ?1");
        s.bind(1, member);
        if (!s.step()) return std::nullopt;
        return s.text(0);
    } catch (const StoreError& e) {
        report(Failure::read, e.what());
        return std::nullopt;
    }
}

void CoreDataManager::saveChangingLine(const std::string& member, const std::optional<std::string>& subID) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    try {
        Statement s(db_, subID ? "INSERT OR REPLACE INTO ChangingLine (member, subID) VALUES (?1, ?2)"
                               : "DELETE FROM ChangingLine WHERE member = ?1");
        s.bind(1, member);
        if (subID) s.bind(2, subID);
        s.run();
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

std::optional<std::string> CoreDataManager::firstUserColumn(const char* column) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    try {
        Statement s(
            db_, (std::string("SELECT ") + column + " FROM User ORDER BY id ASC, rowid ASC LIMIT 1").c_str());
        if (!s.step()) return std::nullopt;
        return s.text(0);
    } catch (const StoreError& e) {
        report(Failure::read, e.what());
        return std::nullopt;
    }
}

std::optional<std::string> CoreDataManager::userID() const {
    return firstUserColumn("id");
}

std::optional<std::string> CoreDataManager::userMemberType() const {
    return firstUserColumn("memberType");
}

void CoreDataManager::saveUser(const std::optional<std::string>& id,
                               const std::optional<std::string>& memberType) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    try {
        transaction(db_, [&] {
            Statement(db_, "DELETE FROM User").run();
            Statement s(db_, "INSERT INTO User (id, memberType) VALUES (?1, ?2)");
            s.bind(1, id.value_or(""));
            s.bind(2, memberType.value_or(""));
            s.run();
        });
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

std::optional<Setting> CoreDataManager::fetchSetting() const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    try {
        Statement s(db_, firstSetting);
        if (!s.step()) return std::nullopt;
        return Setting{s.integer(0) != 0, s.integer(1) != 0, s.text(2), s.text(3)};
    } catch (const StoreError& e) {
        report(Failure::read, e.what());
        return std::nullopt;
    }
}

void CoreDataManager::setSettingColumn(const char* column, const std::function<void(Statement&)>& bind) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    try {
        transaction(db_, [&] {
            std::optional<std::int64_t> row;
            {
                Statement s(db_, firstSetting);
                if (s.step()) row = s.integer(4);
            }
            if (!row) {
                Statement(db_, "INSERT INTO Setting DEFAULT VALUES").run();
                row = sqlite3_last_insert_rowid(db_);
            }
            Statement s(db_,
                        (std::string("UPDATE Setting SET ") + column + " = ?1 WHERE rowid = ?2").c_str());
            bind(s);
            s.bind(2, *row);
            s.run();
        });
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

void CoreDataManager::setAutoLogin(bool value) {
    setSettingColumn("autoLogin", [&](Statement& s) { s.bind(1, std::int64_t(value)); });
}

void CoreDataManager::setSaveID(bool value) {
    setSettingColumn("saveID", [&](Statement& s) { s.bind(1, std::int64_t(value)); });
}

void CoreDataManager::setShortcutConnect(const std::string& text) {
    setSettingColumn("shortcutConnect", [&](Statement& s) { s.bind(1, text); });
}

void CoreDataManager::setShortcutDisconnect(const std::string& text) {
    setSettingColumn("shortcutDisconnect", [&](Statement& s) { s.bind(1, text); });
}

void CoreDataManager::clearShortcutConnect() {
    std::lock_guard lock(mutex_);
    if (!fetchSetting()) return;
    setSettingColumn("shortcutConnect", [](Statement& s) { s.bind(1, std::optional<std::string>()); });
}

void CoreDataManager::clearShortcutDisconnect() {
    std::lock_guard lock(mutex_);
    if (!fetchSetting()) return;
    setSettingColumn("shortcutDisconnect", [](Statement& s) { s.bind(1, std::optional<std::string>()); });
}

void CoreDataManager::deleteAll(Entity entity) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    try {
        transaction(db_,
                    [&] { Statement(db_, (std::string("DELETE FROM ") + tableName(entity)).c_str()).run(); });
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

} // namespace vorka::app
