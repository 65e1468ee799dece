#pragma once

#include "platform/log/Log.h"
#include "platform/net/AppliedNetwork.h"

#include <optional>
#include <string>
#include <vector>

namespace vorka::vpnd {

// One applier's record of what it applied, kept in the daemon's state directory as
// "applied-<32 hex>.json": written aside, synced and renamed before each change is made, so that
// a daemon killed at any point leaves either the old record or the new one.
class NetworkRecordFile final : public net::NetworkRecord {
public:
    explicit NetworkRecordFile(std::string path);
    // A record under a new name in `directory`; nothing is written before the first save.
    static std::unique_ptr<NetworkRecordFile> create(const std::string& directory);

    void save(const net::AppliedNetwork& applied) override;
    void remove() override;
    const std::string& path() const { return path_; }

    struct Left {
        std::string path;
        net::AppliedNetwork applied;
    };
    // The records an earlier run left in `directory`. Only our own regular files are read; one
    // that is not a well-formed record is logged and removed.
    static std::vector<Left> leftIn(const std::string& directory, log::Logger& logger);
    // The record in the file `path`, read the same way; none when there is none.
    static std::optional<net::AppliedNetwork> read(const std::string& path, log::Logger& logger);

private:
    std::string path_;
};

} // namespace vorka::vpnd
