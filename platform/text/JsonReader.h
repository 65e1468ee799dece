#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The one way JSON from a peer or a file is read. nlohmann's printing and copying recurse once for
// each level of nesting, so a document nested tens of thousands deep overflows the stack; its
// parser and destructor do not. The reader refuses such a document while it parses, before
// anything else walks it.
namespace vorka::text {

// The deepest nesting of arrays and objects read. Our own messages and files go a few levels deep.
inline constexpr int kMaxJsonDepth = 64;

struct JsonRead {
    nlohmann::json value; // discarded when the text was refused
    std::string error;    // why it was refused; empty when read
    // A text refused for its depth, with every array or object below the limit left out: what is
    // needed to answer it (a request's id). Discarded otherwise.
    nlohmann::json outline = nlohmann::json::value_t::discarded;
};

JsonRead readJson(std::string_view bytes);

// The same, for readers that give up on a fault: throws nlohmann::json::parse_error.
nlohmann::json readJsonOrThrow(std::string_view bytes);

} // namespace vorka::text
