#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorka::netext {

// Splits a byte stream into newline-terminated messages. A message longer than the limit is
// dropped up to its newline and reported once as oversized, so the stream stays usable.
class LineBuffer {
public:
    enum class Next { none, line, oversized };

    explicit LineBuffer(std::size_t limit) : limit_(limit) {}

    void append(std::string_view bytes) { data_.append(bytes); }
    Next next(std::string& line);

private:
    std::size_t limit_;
    std::string data_;
    bool skipping_ = false;
};

// Writes all bytes to a blocking descriptor; false when the peer is gone.
bool writeAll(int fd, std::string_view bytes);

} // namespace vorka::netext
