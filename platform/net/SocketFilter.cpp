/*
 * Appends classic BPF instructions one at a time and resolves the jumps between them at the end. A
 * jump is written with distance 0 and noted with its label; program() fills the distances in a
 * copy, so each label used must be placed after its jumps and before program() is called. attach()
 * then hands the finished list to a socket.
 */
#include "platform/net/SocketFilter.h"

#include <arpa/inet.h>
#include <stdexcept>
#include <sys/socket.h>

namespace vorka::net {

namespace {
// A filter returns how many bytes of the message to keep: the largest value keeps it whole, 0
// drops it.
constexpr uint32_t kAccept = 0xffffffff;
}

// On a little-endian machine 0x0018 lies in memory as 18 00, which a load reads as 0x1800, the
// value ntohs gives.
uint32_t SocketFilter::wire16(uint16_t host) {
    return ntohs(host);
}

uint32_t SocketFilter::wire32(uint32_t host) {
    return ntohl(host);
}

uint32_t SocketFilter::word(const unsigned char* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

SocketFilter::Label SocketFilter::label() {
    labels_.emplace_back();
    return labels_.size() - 1;
}

// Marks the next instruction to be emitted, so the position is the current size of the code.
void SocketFilter::place(Label label) {
    labels_.at(label) = code_.size();
}

void SocketFilter::emit(uint16_t code, uint32_t k, uint8_t yes, uint8_t no) {
    code_.push_back(sock_filter{code, yes, no, k});
}

void SocketFilter::loadLength() {
    emit(BPF_LD | BPF_W | BPF_LEN, 0);
}
void SocketFilter::loadByte(uint32_t offset) {
    emit(BPF_LD | BPF_B | BPF_ABS, offset);
}
void SocketFilter::loadHalf(uint32_t offset) {
    emit(BPF_LD | BPF_H | BPF_ABS, offset);
}
void SocketFilter::loadWord(uint32_t offset) {
    emit(BPF_LD | BPF_W | BPF_ABS, offset);
}
void SocketFilter::loadHalfAtX(uint32_t offset) {
    emit(BPF_LD | BPF_H | BPF_IND, offset);
}
void SocketFilter::loadWordAtX(uint32_t offset) {
    emit(BPF_LD | BPF_W | BPF_IND, offset);
}
void SocketFilter::setX(uint32_t value) {
    emit(BPF_LDX | BPF_W | BPF_IMM, value);
}
void SocketFilter::set(uint32_t value) {
    emit(BPF_LD | BPF_W | BPF_IMM, value);
}
void SocketFilter::toX() {
    emit(BPF_MISC | BPF_TAX, 0);
}
// The offset is a negative one the kernel reserves: a load there runs its attribute search on A
// and X instead of reading message bytes.
void SocketFilter::findAttribute() {
    emit(BPF_LD | BPF_W | BPF_ABS, SKF_AD_OFF + SKF_AD_NLATTR);
}

void SocketFilter::accept() {
    emit(BPF_RET | BPF_K, kAccept);
}
void SocketFilter::drop() {
    emit(BPF_RET | BPF_K, 0);
}
void SocketFilter::acceptIf(uint32_t value) {
    emit(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1);
    accept();
}
void SocketFilter::dropIf(uint32_t value) {
    emit(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1);
    drop();
}
// There is no "less than" jump, so the test is turned round: at or above the value skips the
// accept.
void SocketFilter::acceptIfBelow(uint32_t value) {
    emit(BPF_JMP | BPF_JGE | BPF_K, value, 1, 0);
    accept();
}

// Conditional jumps reach 255 ahead at most: each is a skip over an unconditional one.
void SocketFilter::emitJump(Label label) {
    jumps_.emplace_back(code_.size(), label);
    emit(BPF_JMP | BPF_JA, 0);
}
void SocketFilter::goTo(Label label) {
    emitJump(label);
}
void SocketFilter::goToIf(uint32_t value, Label label) {
    emit(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1);
    emitJump(label);
}
void SocketFilter::goToUnless(uint32_t value, Label label) {
    emit(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0);
    emitJump(label);
}

std::optional<std::vector<sock_filter>> SocketFilter::program() const {
    if (code_.empty() || code_.size() > BPF_MAXINSNS) return std::nullopt;
    std::vector<sock_filter> out = code_;
    for (const auto& [at, label] : jumps_) {
        const auto target = labels_.at(label);
        // Only forward: the kernel takes no loops.
        if (!target || *target <= at) throw std::logic_error("a socket filter's jump goes nowhere or back");
        // The distance counts from the instruction after the jump: from 3 to a label at 7 it is 3.
        out[at].k = static_cast<uint32_t>(*target - at - 1);
    }
    // The kernel refuses a program that can run off its end.
    const uint16_t last = out.back().code;
    if (BPF_CLASS(last) != BPF_RET) throw std::logic_error("a socket filter must end in a return");
    return out;
}

// The kernel copies the program during the call and doesn't write to it, hence the const_cast, and
// the vector may go afterwards.
bool SocketFilter::attach(int fd, const std::vector<sock_filter>& program) {
    sock_fprog prog{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

std::vector<sock_filter> SocketFilter::everything() {
    return {sock_filter{BPF_RET | BPF_K, 0, 0, kAccept}};
}

} // namespace vorka::net
