#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::app {

// One release of the update feed.
struct FeedItem {
    std::string version;
    std::string title;
    std::string notes;       // what is new, as the feed wrote it
    std::string downloadURL; // the page or file a member is sent to; always https
};

class FeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads an RSS 2.0 update feed. Each item names its version in an element or an enclosure
// attribute called "shortVersionString" or "version" (any namespace prefix; the short form wins),
// its notes in "description" and its download in "link" or the enclosure's "url". Items without a
// version are skipped; a download that is not https is refused, never passed on. Throws FeedError
// when the text is not such a feed.
std::vector<FeedItem> parseUpdateFeed(std::string_view xml);

} // namespace vorka::app
