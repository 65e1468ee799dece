/*
 * Turns the text of an RSS feed into FeedItems in feed order. The parser walks from the root to
 * the channel and then over its items, and the small lookups above it match names without their
 * namespace prefix. A missing node or attribute comes back as an empty node or string, so the
 * fallbacks chain without null checks. A broken structure or a refused download throws FeedError
 * for the whole feed.
 */
#include "VORKA/updater/UpdateFeed.h"

#include "platform/text/Trim.h"

#include <pugixml.hpp>

#include <cctype>

namespace vorka::app {
namespace {

// Cuts after the last colon, so "a:version" and "version" both give "version".
std::string_view localName(const char* name) {
    std::string_view n{name};
    auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Takes the first match in document order; a null parent has no children and so gives a null node.
pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
    for (auto node : parent.children()) {
        if (node.type() == pugi::node_element && localName(node.name()) == name) return node;
    }
    return {};
}

std::string attribute(pugi::xml_node node, std::string_view name) {
    for (auto a : node.attributes()) {
        if (localName(a.name()) == name) return a.value();
    }
    return {};
}

std::string trimmed(std::string_view value) {
    return std::string(text::trim(value));
}

// child_value reads the node's first text or CDATA child, so notes wrapped in CDATA arrive too.
std::string text(pugi::xml_node node) {
    return node ? trimmed(node.child_value()) : std::string{};
}

bool isHttps(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    // The scheme alone, at 8 characters, is refused: something must follow it.
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    // No blanks or control characters: what reaches the browser is exactly what was checked.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

} // namespace

std::vector<FeedItem> parseUpdateFeed(std::string_view xml) {
    pugi::xml_document document;
    // No entity expansion beyond XML's own five; DOCTYPEs are not parsed by default.
    auto result = document.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    if (!result) throw FeedError(std::string("the update feed is not XML: ") + result.description());
    auto rss = document.document_element();
    if (localName(rss.name()) != "rss") throw FeedError("the update feed is not an RSS document");
    auto channel = child(rss, "channel");
    if (!channel) throw FeedError("the update feed has no channel");

    std::vector<FeedItem> items;
    for (auto node : channel.children()) {
        if (node.type() != pugi::node_element || localName(node.name()) != "item") continue;
        auto enclosure = child(node, "enclosure");
        FeedItem item;
        item.version = text(child(node, "shortVersionString"));
        if (item.version.empty()) item.version = attribute(enclosure, "shortVersionString");
        if (item.version.empty()) item.version = text(child(node, "version"));
        if (item.version.empty()) item.version = attribute(enclosure, "version");
        // This skip comes before the download check, so an item without a version cannot fail the
        // feed.
        if (item.version.empty()) continue;
        item.title = text(child(node, "title"));
        item.notes = text(child(node, "description"));
        item.downloadURL = text(child(node, "link"));
        if (item.downloadURL.empty()) item.downloadURL = trimmed(attribute(enclosure, "url"));
        // One refused address discards the items already collected as well.
        if (!isHttps(item.downloadURL)) {
            throw FeedError("the update feed's download for " + item.version + " is not an https address");
        }
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace vorka::app
