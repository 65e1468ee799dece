#include "platform/text/JsonReader.h"

namespace vorka::text {

namespace {

using Json = nlohmann::json;

// The parser keeps its own stack, and a container the callback turns down is skipped rather than
// built, so a deep text costs no more than its length; `deep` says whether one was.
Json parseShallow(std::string_view bytes, bool& deep) {
    const Json::parser_callback_t limit = [&deep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            deep = true;
            return false;
        }
        return true;
    };
    return Json::parse(bytes, limit);
}

std::string tooDeep() {
    return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

} // namespace

JsonRead readJson(std::string_view bytes) {
    JsonRead read;
    bool deep = false;
    try {
        read.value = parseShallow(bytes, deep);
    } catch (const Json::parse_error& e) {
        read.value = Json::value_t::discarded;
        read.error = e.what();
        return read;
    }
    if (deep) {
        read.outline = std::move(read.value);
        read.value = Json::value_t::discarded;
        read.error = tooDeep();
    }
    return read;
}

Json readJsonOrThrow(std::string_view bytes) {
    bool deep = false;
    Json value = parseShallow(bytes, deep);
    if (deep) throw Json::parse_error::create(101, 0, tooDeep(), nullptr);
    return value;
}

} // namespace vorka::text
