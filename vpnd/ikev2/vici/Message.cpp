/*
 * Appends entries in call order, without looking for duplicates, and looks them up by a linear
 * scan on name and kind. A pointer from a lookup goes stale once an add makes the vector
 * reallocate.
 */
#include "vpnd/ikev2/vici/Message.h"

namespace vorka::vici {

namespace {

template <typename T> const T* find(const std::vector<Message::Entry>& entries, std::string_view name) {
    for (const auto& entry : entries) {
        if (entry.name == name) {
            // An entry of the right name but another kind is passed over: with a list "a" before a
            // value "a", value("a") returns the second entry.
            if (const T* found = std::get_if<T>(&entry.value)) return found;
        }
    }
    return nullptr;
}

} // namespace

Message& Message::addValue(std::string key, std::string value) {
    entries_.push_back({std::move(key), std::move(value)});
    return *this;
}

Message& Message::addList(std::string key, List items) {
    entries_.push_back({std::move(key), std::move(items)});
    return *this;
}

Message& Message::addSection(std::string name, Message section) {
    entries_.push_back({std::move(name), std::move(section)});
    return *this;
}

const std::string* Message::value(std::string_view key) const& {
    return find<std::string>(entries_, key);
}

const Message::List* Message::list(std::string_view key) const& {
    return find<List>(entries_, key);
}

const Message* Message::section(std::string_view name) const& {
    return find<Message>(entries_, name);
}

bool Message::operator==(const Message& other) const {
    return entries_ == other.entries_;
}

} // namespace vorka::vici
