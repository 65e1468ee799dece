#pragma once

#include "api/models/ServiceModel.h"
#include "platform/log/Log.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace vorka::app {

// The member's settings row.
struct Setting {
    bool autoLogin = false;
    bool saveID = false;
    std::optional<std::string> shortcutConnect;
    std::optional<std::string> shortcutDisconnect;
};

// The local store "UserInfo": the signed-in member, the settings and the last service shown, one
// row each, and the protocol each line last connected with, in an SQLite file. Where a failure left more
// rows, readers take the first in the entity's order (User by id, Setting by saveID, Service by subID).
//
// The store never throws: a failed read is no row, a failed write leaves the rows as they were.
// Each kind of failure is logged once; the app goes on. A file that cannot be opened at all is
// replaced by a store in memory for this run, so the session still works and the file is left
// untouched for a later release (or the member) to look at.
class CoreDataManager {
public:
    enum class Entity { user, setting, service };

    // 2 added LineProtocol, 3 ChangingLine; an older file is brought up to it on open.
    static constexpr int schemaVersion = 3;

    // `path` is the SQLite file; its folder is made (0700) when missing. A folder there must be
    // the user's: one others may enter is set to 0700, one of another user's is refused (as is a
    // file of another user's), and the run keeps its rows in memory.
    explicit CoreDataManager(std::filesystem::path path, log::Logger& logger = log::Logger::shared());
    virtual ~CoreDataManager();
    CoreDataManager(const CoreDataManager&) = delete;
    CoreDataManager& operator=(const CoreDataManager&) = delete;

    // Where the app keeps its store: $XDG_DATA_HOME/<app id>/UserInfo.sqlite.
    static std::filesystem::path defaultPath();

    // Whether the file opened; false means this run keeps its rows in memory.
    bool isPersistent() const;

    std::optional<api::ServiceModel> fetchService() const;
    void saveService(const api::ServiceModel& service);

    // The protocol ("OpenVPN" or "IKEv2") a line last connected with; the service never says
    // which one a line takes. Kept per line, across sign-outs.
    std::optional<std::string> lineProtocol(const std::string& subID) const;
    void saveLineProtocol(const std::string& subID, const std::string& protocol);

    // The changing line whose end the member `member` (their ID) still owes the server: kept across
    // runs, so that a run that ended before it could report the line leaves it to the next one.
    // None clears it. Each member has their own.
    std::optional<std::string> changingLine(const std::string& member) const;
    void saveChangingLine(const std::string& member, const std::optional<std::string>& subID);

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

private:
    enum class Failure { open, read, write };
    struct Statement;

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
    bool persistent_ = false;
    mutable bool reported_[3] = {false, false, false};
};

} // namespace vorka::app
