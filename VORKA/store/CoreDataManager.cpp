#include "VORKA/store/CoreDataManager.h"

#include "VORKA/utility/AppConstant.h"
#include "VORKA/utility/PrivateFolder.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <span>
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
    void bindValue(int index, const std::variant<std::monostate, std::string, std::int64_t>& value) {
        if (const auto* text = std::get_if<std::string>(&value)) return bind(index, std::optional(*text));
        if (const auto* number = std::get_if<std::int64_t>(&value)) return bind(index, *number);
        bind(index, std::optional<std::string>());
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
    std::variant<std::monostate, std::string, std::int64_t> value(int column) const {
        switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return integer(column);
        default:
            return *text(column);
        }
    }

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

using Value = std::variant<std::monostate, std::string, std::int64_t>;

Value value(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

std::optional<std::string> text(const Value& value) {
    if (const auto* t = std::get_if<std::string>(&value)) return *t;
    return std::nullopt;
}

std::int64_t integer(const Value& value) {
    const auto* n = std::get_if<std::int64_t>(&value);
    return n ? *n : 0;
}

// How each entity's object maps onto its table's columns, in column order.
template <class T> struct Mapping;

template <> struct Mapping<User> {
    static constexpr auto kind = CoreDataManager::Entity::user;
    static std::vector<Value> values(const User& u) { return {value(u.id), value(u.memberType)}; }
    static User make(const std::vector<Value>& v) { return {text(v[0]), text(v[1])}; }
};

template <> struct Mapping<Setting> {
    static constexpr auto kind = CoreDataManager::Entity::setting;
    static std::vector<Value> values(const Setting& s) {
        return {std::int64_t(s.autoLogin), std::int64_t(s.saveID), value(s.shortcutConnect),
                value(s.shortcutDisconnect)};
    }
    static Setting make(const std::vector<Value>& v) {
        return {integer(v[0]) != 0, integer(v[1]) != 0, text(v[2]), text(v[3])};
    }
};

template <> struct Mapping<Service> {
    static constexpr auto kind = CoreDataManager::Entity::service;
    static std::vector<Value> values(const Service& s) {
        return {std::int64_t(s.no), value(s.subID),   value(s.serviceType), value(s.publicIP),
                value(s.endDate),   value(s.payType), value(s.connectType), value(s.serviceEndedYn)};
    }
    static Service make(const std::vector<Value>& v) {
        return {static_cast<std::int32_t>(integer(v[0])),
                text(v[1]),
                text(v[2]),
                text(v[3]),
                text(v[4]),
                text(v[5]),
                text(v[6]),
                text(v[7])};
    }
};

std::span<const char* const> columns(CoreDataManager::Entity entity) {
    static constexpr std::array<const char*, 2> user{"id", "memberType"};
    static constexpr std::array<const char*, 4> setting{"autoLogin", "saveID", "shortcutConnect",
                                                        "shortcutDisconnect"};
    static constexpr std::array<const char*, 8> service{
        "no", "subID", "serviceType", "publicIP", "endDate", "payType", "connectType", "serviceEndedYn"};
    switch (entity) {
    case CoreDataManager::Entity::user:
        return user;
    case CoreDataManager::Entity::setting:
        return setting;
    case CoreDataManager::Entity::service:
        return service;
    }
    return user;
}

// A caller's key becomes part of the statement's text, so only the entity's own names pass.
const char* column(CoreDataManager::Entity entity, const std::string& key) {
    for (const char* name : columns(entity))
        if (key == name) return name;
    throw StoreError("no attribute " + key + " in " + tableName(entity), SQLITE_ERROR);
}

} // namespace

// The objects a context has given out, each with its row (none until first saved) and the values
// it had when last read or saved.
struct CoreDataManager::Context {
    struct Tracked {
        Entity entity;
        std::shared_ptr<void> object;
        std::function<std::vector<Value>()> values;
        std::function<void(const std::vector<Value>&)> assign;
        std::optional<std::int64_t> rowid;
        std::vector<Value> saved;
        bool deleted = false;

        bool changed() const { return deleted ? rowid.has_value() : !rowid || values() != saved; }
    };
    std::vector<Tracked> objects;

    bool hasChanges() const {
        return std::any_of(objects.begin(), objects.end(), [](const Tracked& t) { return t.changed(); });
    }
    Tracked* find(const void* object) {
        for (auto& t : objects)
            if (t.object.get() == object) return &t;
        return nullptr;
    }
    // Rows gone from the file leave the context; the stored values replace the object's own.
    void apply(Entity entity, std::int64_t rowid, const std::optional<std::vector<Value>>& values) {
        std::erase_if(objects, [&](Tracked& t) {
            if (t.entity != entity || t.rowid != rowid) return false;
            if (!values) return true;
            t.assign(*values);
            t.saved = *values;
            return false;
        });
    }
};

// A row a save wrote (values) or removed (none).
struct CoreDataManager::Merge {
    Entity entity;
    std::int64_t rowid;
    std::optional<std::vector<Value>> values;
};

CoreDataManager::CoreDataManager(std::filesystem::path path, log::Logger& logger)
    : path_(std::move(path)), logger_(logger), view_(std::make_unique<Context>()),
      background_(std::make_unique<Context>()) {
    if (!openFile()) openMemory();
}

CoreDataManager::~CoreDataManager() {
    sqlite3_close_v2(db_);
}

CoreDataManager& CoreDataManager::shared() {
    static CoreDataManager instance(defaultPath());
    return instance;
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
        if (s.step() && s.integer(0) == schemaVersion) {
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
        forget(Entity::service);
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
        forget(Entity::user);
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
        forget(entity);
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

template <class T>
std::shared_ptr<T> CoreDataManager::track(Context& context, T value, std::optional<std::int64_t> rowid) {
    auto object = std::make_shared<T>(std::move(value));
    Context::Tracked t{Mapping<T>::kind,
                       object,
                       [o = object.get()] { return Mapping<T>::values(*o); },
                       [o = object.get()](const std::vector<Value>& v) { *o = Mapping<T>::make(v); },
                       rowid,
                       {}};
    if (rowid) t.saved = t.values();
    context.objects.push_back(std::move(t));
    return object;
}

template <class T>
std::vector<std::shared_ptr<T>> CoreDataManager::fetchIn(Context& context,
                                                         const std::optional<Predicate>& predicate,
                                                         const std::vector<SortDescriptor>& sort) {
    const auto entity = Mapping<T>::kind;
    const auto names = columns(entity);
    std::string sql = "SELECT ";
    for (const char* name : names)
        sql += std::string(name) + ", ";
    sql += std::string("rowid FROM ") + tableName(entity);
    if (predicate) sql += std::string(" WHERE ") + column(entity, predicate->key) + " IS ?1";
    sql += " ORDER BY ";
    for (const auto& d : sort)
        sql += std::string(column(entity, d.key)) + (d.ascending ? " ASC, " : " DESC, ");
    sql += "rowid ASC";

    Statement s(db_, sql.c_str());
    if (predicate) s.bindValue(1, predicate->value);
    std::vector<std::shared_ptr<T>> rows;
    const int count = static_cast<int>(names.size());
    while (s.step()) {
        const auto rowid = s.integer(count);
        const auto known = std::find_if(context.objects.begin(), context.objects.end(), [&](const auto& t) {
            return t.entity == entity && t.rowid == rowid;
        });
        if (known != context.objects.end()) {
            if (!known->deleted) rows.push_back(std::static_pointer_cast<T>(known->object));
            continue;
        }
        std::vector<Value> values;
        for (int i = 0; i < count; ++i)
            values.push_back(s.value(i));
        rows.push_back(track(context, Mapping<T>::make(values), rowid));
    }
    return rows;
}

// Writes the context's changes in one transaction; the context takes the new state only once it
// has committed, so a failure leaves every change pending.
std::vector<CoreDataManager::Merge> CoreDataManager::commit(Context& context) {
    std::vector<std::optional<std::int64_t>> rowids;
    std::vector<Merge> changes;
    transaction(db_, [&] {
        for (const auto& t : context.objects) {
            rowids.push_back(t.rowid);
            if (!t.changed()) continue;
            const std::string table = tableName(t.entity);
            const auto names = columns(t.entity);
            if (t.deleted) {
                Statement s(db_, ("DELETE FROM " + table + " WHERE rowid = ?1").c_str());
                s.bind(1, *t.rowid);
                s.run();
                changes.push_back({t.entity, *t.rowid, std::nullopt});
                continue;
            }
            const auto values = t.values();
            std::string sql;
            if (t.rowid) {
                sql = "UPDATE " + table + " SET ";
                for (std::size_t i = 0; i < names.size(); ++i)
                    sql += std::string(i ? ", " : "") + names[i] + " = ?" + std::to_string(i + 1);
                sql += " WHERE rowid = ?" + std::to_string(names.size() + 1);
            } else {
                sql = "INSERT INTO " + table + " (";
                std::string marks;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    sql += std::string(i ? ", " : "") + names[i];
                    marks += std::string(i ? ", " : "") + "?" + std::to_string(i + 1);
                }
                sql += ") VALUES (" + marks + ")";
            }
            Statement s(db_, sql.c_str());
            for (std::size_t i = 0; i < values.size(); ++i)
                s.bindValue(static_cast<int>(i + 1), values[i]);
            if (t.rowid) s.bind(static_cast<int>(names.size() + 1), *t.rowid);
            s.run();
            if (!t.rowid) rowids.back() = sqlite3_last_insert_rowid(db_);
            changes.push_back({t.entity, *rowids.back(), values});
        }
    });
    for (std::size_t i = 0; i < context.objects.size(); ++i) {
        auto& t = context.objects[i];
        t.rowid = rowids[i];
        if (!t.deleted) t.saved = t.values();
    }
    // Deleted rows leave; so do objects no one but the context still holds.
    std::erase_if(context.objects,
                  [](const Context::Tracked& t) { return t.deleted || t.object.use_count() == 1; });
    return changes;
}

void CoreDataManager::merge(Context& context, const std::vector<Merge>& changes) {
    for (const auto& c : changes)
        context.apply(c.entity, c.rowid, c.values);
}

// Rows removed straight from the file leave both contexts: SQLite hands a freed rowid to the next
// row, which a stale object's save would otherwise overwrite.
void CoreDataManager::forget(Entity entity) {
    for (auto* context : {view_.get(), background_.get()})
        std::erase_if(context->objects,
                      [&](const Context::Tracked& t) { return t.entity == entity && t.rowid.has_value(); });
}

void CoreDataManager::save() {
    std::lock_guard lock(mutex_);
    if (!db_ || !view_->hasChanges()) return;
    try {
        commit(*view_);
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
    }
}

// The background context's save, on the background thread: failures go to the caller.
void CoreDataManager::saveBackground() {
    std::lock_guard lock(mutex_);
    if (!db_) throw StoreFailure("the store is not open");
    if (!background_->hasChanges()) return;
    try {
        merge(*view_, commit(*background_));
    } catch (const StoreError& e) {
        report(Failure::write, e.what());
        throw StoreFailure(e.what());
    }
}

std::future<void> CoreDataManager::saveInBackground() {
    return std::async(std::launch::async, [this] { saveBackground(); });
}

template <class T>
std::vector<std::shared_ptr<T>> CoreDataManager::fetch(const std::optional<Predicate>& predicate,
                                                       const std::vector<SortDescriptor>& sort) {
    std::lock_guard lock(mutex_);
    if (!db_) return {};
    try {
        return fetchIn<T>(*view_, predicate, sort);
    } catch (const StoreError& e) {
        report(Failure::read, e.what());
        return {};
    }
}

template <class T>
std::future<std::vector<std::shared_ptr<T>>>
CoreDataManager::fetchInBackground(const std::optional<Predicate>& predicate,
                                   const std::vector<SortDescriptor>& sort) {
    return std::async(std::launch::async, [this, predicate, sort]() -> std::vector<std::shared_ptr<T>> {
        std::lock_guard lock(mutex_);
        if (!db_) return {};
        try {
            return fetchIn<T>(*background_, predicate, sort);
        } catch (const StoreError& e) {
            report(Failure::read, e.what());
            return {};
        }
    });
}

template <class T> void CoreDataManager::remove(const std::shared_ptr<T>& object) {
    std::lock_guard lock(mutex_);
    if (auto* t = view_->find(object.get())) t->deleted = true;
    save();
}

template <class T> std::future<void> CoreDataManager::removeInBackground(const std::shared_ptr<T>& object) {
    return std::async(std::launch::async, [this, object] {
        std::lock_guard lock(mutex_);
        if (auto* t = background_->find(object.get())) t->deleted = true;
        try {
            saveBackground();
        } catch (const StoreFailure&) {
            // Logged by the save; the deletion stays pending.
        }
    });
}

template <class T> std::future<void> CoreDataManager::deleteAllInBackground() {
    return std::async(std::launch::async, [this] {
        std::lock_guard lock(mutex_);
        if (!db_) throw StoreFailure("the store is not open");
        const auto entity = Mapping<T>::kind;
        std::vector<Merge> deleted;
        try {
            transaction(db_, [&] {
                Statement rows(db_, (std::string("SELECT rowid FROM ") + tableName(entity)).c_str());
                while (rows.step())
                    deleted.push_back({entity, rows.integer(0), std::nullopt});
                Statement(db_, (std::string("DELETE FROM ") + tableName(entity)).c_str()).run();
            });
        } catch (const StoreError& e) {
            report(Failure::write, e.what());
            throw StoreFailure(e.what());
        }
        merge(*background_, deleted);
        merge(*view_, deleted);
        saveBackground();
    });
}

template <class T> std::shared_ptr<T> CoreDataManager::create() {
    std::lock_guard lock(mutex_);
    return track(*view_, T{}, std::nullopt);
}

template <class T> std::future<std::shared_ptr<T>> CoreDataManager::createInBackground() {
    return std::async(std::launch::async, [this] {
        std::lock_guard lock(mutex_);
        return track(*background_, T{}, std::nullopt);
    });
}

#define VORKA_STORE_ENTITY(T)                                                                                \
    template std::vector<std::shared_ptr<T>> CoreDataManager::fetch<T>(const std::optional<Predicate>&,      \
                                                                       const std::vector<SortDescriptor>&);  \
    template std::future<std::vector<std::shared_ptr<T>>> CoreDataManager::fetchInBackground<T>(             \
        const std::optional<Predicate>&, const std::vector<SortDescriptor>&);                                \
    template void CoreDataManager::remove<T>(const std::shared_ptr<T>&);                                     \
    template std::future<void> CoreDataManager::removeInBackground<T>(const std::shared_ptr<T>&);            \
    template std::future<void> CoreDataManager::deleteAllInBackground<T>();                                  \
    template std::shared_ptr<T> CoreDataManager::create<T>();                                                \
    template std::future<std::shared_ptr<T>> CoreDataManager::createInBackground<T>();
VORKA_STORE_ENTITY(User)
VORKA_STORE_ENTITY(Setting)
VORKA_STORE_ENTITY(Service)
#undef VORKA_STORE_ENTITY

} // namespace vorka::app
