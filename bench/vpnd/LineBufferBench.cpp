// The time vpnd's message splitter takes for what a peer can send: one long message in small reads,
// and many short messages in one read. Prints milliseconds per shape (best of the runs).
#include "platform/netext/LineBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using vorka::netext::LineBuffer;

namespace {

double timeMs(std::size_t limit, const std::string& stream, std::size_t readSize, int runs) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        LineBuffer buffer(limit);
        std::string line;
        std::size_t lines = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < stream.size(); at += readSize) {
            buffer.append(std::string_view(stream).substr(at, readSize));
            while (buffer.next(line) != LineBuffer::Next::none)
                ++lines;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        if (lines == 0) std::puts("no message came");
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::size_t mib = 1024 * 1024;
    const std::string longMessage = std::string(8 * mib, 'x') + '\n';
    std::string shortMessages;
    while (shortMessages.size() < 8 * mib)
        shortMessages += std::string(31, 'y') + '\n';
    std::printf("8 MiB message in 16 KiB reads, limit 8 MiB: %.1f ms\n",
                timeMs(8 * mib, longMessage, 16384, runs));
    std::printf("8 MiB message in 1 KiB reads, limit 8 MiB: %.1f ms\n",
                timeMs(8 * mib, longMessage, 1024, runs));
    std::printf("8 MiB of 32-byte messages in 16 KiB reads, limit 256 KiB: %.1f ms\n",
                timeMs(256 * 1024, shortMessages, 16384, runs));
    return 0;
}
