#pragma once

#include "api/models/ServiceModel.h"
#include "platform/log/Log.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace vorka::app {

// The member's settings row.
struct Setting {
    bool autoLogin = false;
    bool saveID = false;
    std::optional<std::string> shortcutConnect;
    std::optional<std::string> shortcutDisconnect;
};

// The signed-in member's row.
struct User {
    std::optional<std::string> id;
    std::optional<std::string> memberType;
};

// The last service shown, as stored.
struct Service {
    std::int32_t no = 0;
    std::optional<std::string> subID;
    std::optional<std::string> serviceType;
    std::optional<std::string> publicIP;
    std::optional<std::string> endDate;
    std::optional<std::string> payType;
    std::optional<std::string> connectType;
    std::optional<std::string> serviceEndedYn;
};

// Rows whose attribute `key` holds `value`; the monostate matches an absent value.
struct Predicate {
    std::string key;
    std::variant<std::monostate, std::string, std::int64_t> value;
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

// What the background save and batch delete throw.
class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The local store "UserInfo": the signed-in member, the settings and the last service shown, one
// row each, in an SQLite file. Where a failure left more rows, readers take the first in the
// entity's order (User by id, Setting by saveID, Service by subID).
//
// The store never throws: a failed read is no row, a failed write leaves the rows as they were.
// Each kind of failure is logged once; the app goes on. A file that cannot be opened at all is
// replaced by a store in memory for this run, so the session still works and the file is left
// untouched for a later release (or the member) to look at.
class CoreDataManager {
public:
    enum class Entity { user, setting, service };

    static constexpr int schemaVersion = 1;

    // `path` is the SQLite file; its folder is made (0700) when missing. A folder there must be
    // the user's: one others may enter is set to 0700, one of another user's is refused (as is a
    // file of another user's), and the run keeps its rows in memory.
    explicit CoreDataManager(std::filesystem::path path, log::Logger& logger = log::Logger::shared());
    virtual ~CoreDataManager();
    CoreDataManager(const CoreDataManager&) = delete;
    CoreDataManager& operator=(const CoreDataManager&) = delete;

    // The process's store at $XDG_DATA_HOME/<app id>/UserInfo.sqlite, opened on first use.
    static CoreDataManager& shared();
    static std::filesystem::path defaultPath();

    // Whether the file opened; false means this run keeps its rows in memory.
    bool isPersistent() const;

    std::optional<api::ServiceModel> fetchService() const;
    void saveService(const api::ServiceModel& service);

    std::optional<std::string> userID() const;
    std::optional<std::string> userMemberType() const;
    void saveUser(const std::optional<std::string>& id, const std::optional<std::string>& memberType);

    virtual std::optional<Setting> fetchSetting() const;
    void setAutoLogin(bool value);
    void setSaveID(bool value);
    void setShortcutConnect(const std::string& text);
    void setShortcutDisconnect(const std::string& text);
    // Clears the shortcut of an existing row; makes no row.
    void clearShortcutConnect();
    void clearShortcutDisconnect();

    // Removes every row of the entity.
    virtual void deleteAll(Entity entity);

    // Generic operations on User, Setting and Service objects. Objects live in one of two contexts:
    // the view context, used on the caller's thread, and the background context, whose work runs
    // off the caller's thread and whose result comes back through the future. An object's identity
    // is its address; a context gives out one object per row. Changes to an object reach the file
    // with its context's next save. All background work must be done before the store goes.

    // Saves the view context's changes; on failure they stay pending for the next save.
    void save();
    // Saves the background context's changes, throwing StoreFailure through the future on failure;
    // the rows saved are merged into the view context (the stored values win).
    std::future<void> saveInBackground();
    // Rows of T, ordered by `sort` then by age; a failure gives the empty list.
    template <class T>
    std::vector<std::shared_ptr<T>> fetch(const std::optional<Predicate>& predicate = std::nullopt,
                                          const std::vector<SortDescriptor>& sort = {});
    template <class T>
    std::future<std::vector<std::shared_ptr<T>>>
    fetchInBackground(const std::optional<Predicate>& predicate = std::nullopt,
                      const std::vector<SortDescriptor>& sort = {});
    // Deletes a view-context object, then save().
    template <class T> void remove(const std::shared_ptr<T>& object);
    // Deletes a background-context object and saves that context; a failed save is logged only.
    template <class T> std::future<void> removeInBackground(const std::shared_ptr<T>& object);
    // Deletes every row of T in one statement, drops those rows from both contexts, then saves the
    // background context; failures are thrown through the future.
    template <class T> std::future<void> deleteAllInBackground();
    // A new object in the view context, unsaved.
    template <class T> std::shared_ptr<T> create();
    // A new object in the background context, unsaved.
    template <class T> std::future<std::shared_ptr<T>> createInBackground();

private:
    enum class Failure { open, read, write };
    struct Statement;
    struct Context;
    struct Merge;

    template <class T> std::shared_ptr<T> track(Context& context, T value, std::optional<std::int64_t> rowid);
    template <class T>
    std::vector<std::shared_ptr<T>> fetchIn(Context& context, const std::optional<Predicate>& predicate,
                                            const std::vector<SortDescriptor>& sort);
    std::vector<Merge> commit(Context& context);
    void merge(Context& context, const std::vector<Merge>& changes);
    void saveBackground();
    void forget(Entity entity);

    enum class Prepared { ok, readOnly, failed };

    bool openFile();
    bool openReadOnly();
    void openMemory();
    Prepared prepareSchema();
    void report(Failure failure, const std::string& what) const;
    std::optional<std::string> firstUserColumn(const char* column) const;
    void setSettingColumn(const char* column, const std::function<void(Statement&)>& bind);

    std::filesystem::path path_;
    log::Logger& logger_;
    mutable std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Context> view_;
    std::unique_ptr<Context> background_;
    bool persistent_ = false;
    mutable bool reported_[3] = {false, false, false};
};

} // namespace vorka::app
