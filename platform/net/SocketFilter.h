#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorka::net {

// A classic BPF program for a netlink socket, written with labels: the kernel runs it on each
// message before the message wakes anyone, so what a watcher never weighs costs it nothing.
// Loads read bytes in network order; `wire16`/`wire32` give what a load reads of a field the
// kernel wrote in host order. A load past the message's end drops it, so each is guarded.
class SocketFilter {
public:
    using Label = std::size_t;

    static uint32_t wire16(uint16_t host);
    static uint32_t wire32(uint32_t host);
    // What a word load reads of four bytes.
    static uint32_t word(const unsigned char* bytes);

    Label label();
    void place(Label label);

    void loadLength();              // A = the message's length
    void loadByte(uint32_t offset); // A = byte at offset
    void loadHalf(uint32_t offset); // A = 16 bits at offset
    void loadWord(uint32_t offset); // A = 32 bits at offset
    void loadHalfAtX(uint32_t offset);
    void loadWordAtX(uint32_t offset);
    void setX(uint32_t value);
    void set(uint32_t value);
    void toX(); // X = A
    // A = the offset of the first netlink attribute of type X from offset A on, 0 when none.
    void findAttribute();

    void accept();
    void drop();
    void acceptIf(uint32_t value); // when A == value
    void dropIf(uint32_t value);
    void acceptIfBelow(uint32_t value); // when A < value
    void goTo(Label label);
    void goToIf(uint32_t value, Label label);     // when A == value
    void goToUnless(uint32_t value, Label label); // when A != value

    // The program; none when longer than the kernel takes.
    std::optional<std::vector<sock_filter>> program() const;

    // Puts `program` on `fd` in place of what was there; false when the kernel refuses it.
    static bool attach(int fd, const std::vector<sock_filter>& program);
    // A program that lets everything through.
    static std::vector<sock_filter> everything();

private:
    void emit(uint16_t code, uint32_t k, uint8_t yes = 0, uint8_t no = 0);
    void emitJump(Label label);

    std::vector<sock_filter> code_;
    std::vector<std::optional<std::size_t>> labels_;
    std::vector<std::pair<std::size_t, Label>> jumps_; // `ja` at an index, to a label
};

} // namespace vorka::net
