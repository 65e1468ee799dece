#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorka::netext {

// Splits a byte stream into newline-terminated messages. A message longer than the limit is
// dropped up to its newline and reported once as oversized, so the stream stays usable.
// Each byte is searched once and moved at most once, however the stream is cut into reads: a peer
// that sends a long message in small pieces, or many short ones at once, costs linear time.
class LineBuffer {
public:
    enum class Next { none, line, oversized };

    explicit LineBuffer(std::size_t limit) : limit_(limit) {}

    void append(std::string_view bytes) { data_.append(bytes); }
    Next next(std::string& line);

private:
    void consumeThrough(std::size_t newline);
    void drop();

    std::size_t limit_;
    std::string data_;
    std::size_t start_ = 0;   // where the unread bytes begin
    std::size_t scanned_ = 0; // unread bytes already searched, none of them a newline
    bool skipping_ = false;
};

// Writes all bytes to a blocking descriptor; false when the peer is gone.
bool writeAll(int fd, std::string_view bytes);

} // namespace vorka::netext
