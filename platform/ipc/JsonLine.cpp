/*
 * Builds and parses messages sent as single lines of JSON: a request carries an id and an op, a
 * reply an id and an ok flag, plus an error object when ok is false. The builders return Json
 * values that line() turns into text; the readers take text and check its shape. A malformed
 * request still yields a Request with what could be read, while a malformed reply yields none.
 */
#include "platform/ipc/JsonLine.h"

#include "platform/text/JsonReader.h"

namespace vorka::ipc {

Json request(const Json& id, std::string_view op, Json fields) {
    if (!fields.is_object()) fields = Json::object();
    // Written last, so a caller's own "id" or "op" among the fields is replaced.
    fields["id"] = id;
    fields["op"] = op;
    return fields;
}

Json reply(const Json& id, Json fields) {
    if (!fields.is_object()) fields = Json::object();
    fields["id"] = id;
    fields["ok"] = true;
    return fields;
}

Json failure(const Json& id, int code, std::string_view message) {
    return Json{{"id", id}, {"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

std::string line(const Json& message) {
    // Indent -1 keeps the dump on one line, and line breaks inside strings are escaped, so the
    // newline added here is the sole one. Bytes that are not UTF-8 are replaced instead of making
    // dump throw.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Request readRequest(std::string_view text) {
    Request request;
    auto read = text::readJson(text);
    request.body = std::move(read.value);
    request.error = std::move(read.error);
    // A request refused for what it holds (too deep, a number no double holds) is still answered
    // by its id.
    const bool refused = !request.error.empty();
    const Json& fields = refused ? read.outline : request.body;
    if (!fields.is_object()) return request;
    if (const auto id = fields.find("id"); id != fields.end() && (id->is_number_integer() || id->is_string()))
        request.id = *id;
    // The op is filled in only beside a usable id and an accepted body.
    if (const auto op = request.body.find("op");
        !refused && !request.id.is_null() && op != request.body.end() && op->is_string())
        request.op = op->get<std::string>();
    return request;
}

std::optional<Reply> readReply(std::string_view text) {
    Reply reply;
    reply.body = text::readJson(text).value;
    if (!reply.body.is_object()) return std::nullopt;
    const auto ok = reply.body.find("ok");
    if (ok == reply.body.end() || !ok->is_boolean()) return std::nullopt;
    reply.ok = ok->get<bool>();
    reply.id = reply.body.value("id", Json());
    // A success is complete here; below, a failure must bring both an integer code and a text
    // message.
    if (reply.ok) return reply;
    const auto error = reply.body.find("error");
    if (error == reply.body.end() || !error->is_object()) return std::nullopt;
    const auto code = error->find("code");
    const auto message = error->find("message");
    if (code == error->end() || !code->is_number_integer() || message == error->end() ||
        !message->is_string())
        return std::nullopt;
    reply.code = code->get<int>();
    reply.message = message->get<std::string>();
    return reply;
}

} // namespace vorka::ipc
