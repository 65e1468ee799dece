#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorka::vici {

// One VICI message: an ordered tree of key/values, lists and sections. Values are raw bytes held in
// std::string; the daemon sends text, but nothing here assumes it.
class Message {
public:
    using List = std::vector<std::string>;
    struct Entry;

    Message& addValue(std::string key, std::string value);
    Message& addList(std::string key, List items);
    Message& addSection(std::string name, Message section);

    // The first entry of that name and kind, or null. They point into this message, so a
    // temporary (a reply straight from Client::request) has none to give: keep it in a variable.
    const std::string* value(std::string_view key) const&;
    const List* list(std::string_view key) const&;
    const Message* section(std::string_view name) const&;
    const std::string* value(std::string_view key) const&& = delete;
    const List* list(std::string_view key) const&& = delete;
    const Message* section(std::string_view name) const&& = delete;

    const std::vector<Entry>& entries() const& { return entries_; }
    std::vector<Entry>& entries() & { return entries_; }
    std::vector<Entry> entries() &&;
    bool empty() const { return entries_.empty(); }

    bool operator==(const Message& other) const;

private:
    std::vector<Entry> entries_;
};

struct Message::Entry {
    std::string name;
    std::variant<std::string, List, Message> value;

    bool operator==(const Entry& other) const = default;
};

// Defined once Entry is complete: moving the vector out needs its size.
inline std::vector<Message::Entry> Message::entries() && {
    return std::move(entries_);
}

} // namespace vorka::vici
