#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// What the system's local sockets carry (vpnd's, the resolver writer's): one JSON object a line.
// Requests: {"id": <number or text>, "op": <name>, ...the operation's fields}; replies, in the
// order of the requests: {"id": <same>, "ok": true, ...} or {"id": <same>, "ok": false,
// "error": {"code": <number>, "message": <text>}}.
namespace vorka::ipc {

using Json = nlohmann::json;

Json request(const Json& id, std::string_view op, Json fields = Json::object());
Json reply(const Json& id, Json fields = Json::object());
Json failure(const Json& id, int code, std::string_view message);

// The line a message is sent as: text that is not UTF-8 replaced, then a newline.
std::string line(const Json& message);

// A request as read from a line. `id` is null when the line has none usable; `op` is empty when
// the line is not a request at all.
struct Request {
    Json id;
    std::string op;
    Json body;         // the whole object, id and op included
    std::string error; // a line that could not be read: why (`op` is then empty, `id` may be set)
};
Request readRequest(std::string_view line);

struct Reply {
    Json id;
    bool ok = false;
    Json body;           // the whole object
    int code = 0;        // a failure's
    std::string message; // a failure's
};
// nullopt: the line is not a reply.
std::optional<Reply> readReply(std::string_view line);

} // namespace vorka::ipc
