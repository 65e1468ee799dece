/*
 * Checks the lines a tracer writes to a stdio file and when it writes them. Plain marks and spans
 * are written at once; a frame mark is held until frameSynchronizing() and then frameSwapped()
 * have been called after it. The tests read the file back between calls and compare the name, the
 * time and the remaining text.
 */
#include "platform/clock/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vorka;

namespace {

struct Output {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), &std::fclose};

    // Reads the whole file through the handle the tracer writes to, then seeks back to the end: C
    // wants a reposition between reading and writing, and later trace lines must land after the
    // earlier ones.
    std::vector<std::string> lines() const {
        std::string text;
        std::rewind(file.get());
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, file.get()))
            text += buffer;
        std::fseek(file.get(), 0, SEEK_END);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

long long nanos(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// "trace NAME NS REST": NAME, NS and REST.
std::tuple<std::string, long long, std::string> parse(const std::string& line) {
    std::istringstream in(line);
    std::string word, name, rest;
    long long at = 0;
    in >> word >> name >> at;
    // Extraction stops right after the number, so REST still has its leading space: "trace press
    // 12 x=1" leaves " x=1" here.
    std::getline(in, rest);
    EXPECT_EQ(word, "trace") << line;
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return {name, at, rest};
}

} // namespace

TEST(TracerTest, MarksCarryTheMonotonicTimeAndNothingIsWrittenWhenOff) {
    Output out;
    Tracer off(false, out.file.get());
    off.mark("press");
    off.markFrame("look");
    off.frameSynchronizing();
    off.frameSwapped();
    EXPECT_TRUE(out.lines().empty());

    Tracer on(true, out.file.get());
    const auto before = std::chrono::steady_clock::now();
    on.mark("press", "x=1 y=2");
    on.span("sleep", before, "ms=0");
    const auto after = std::chrono::steady_clock::now();
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 2u);
    const auto [name, at, rest] = parse(lines[0]);
    EXPECT_EQ(name, "press");
    EXPECT_GE(at, nanos(before));
    EXPECT_LE(at, nanos(after));
    EXPECT_EQ(rest, "x=1 y=2");
    const auto [spanName, spanEnd, spanRest] = parse(lines[1]);
    EXPECT_EQ(spanName, "sleep");
    // A span's start travels in its text, ahead of the caller's own: "ms=0" becomes "begin=NS
    // ms=0".
    EXPECT_EQ(spanRest, "begin=" + std::to_string(nanos(before)) + " ms=0");
}

TEST(TracerTest, AFrameMarkWaitsForAFrameSynchronisedAfterIt) {
    Output out;
    Tracer tracer(true, out.file.get());
    // A frame already synchronised when the mark is made does not show the change.
    tracer.frameSynchronizing();
    tracer.markFrame("look-connected");
    tracer.frameSwapped();
    EXPECT_TRUE(out.lines().empty());

    tracer.frameSynchronizing();
    const auto beforeSwap = std::chrono::steady_clock::now();
    tracer.frameSwapped();
    auto lines = out.lines();
    ASSERT_EQ(lines.size(), 1u);
    const auto [name, at, rest] = parse(lines[0]);
    EXPECT_EQ(name, "look-connected");
    // The time written is that of the swap, not of the earlier markFrame() call.
    EXPECT_GE(at, nanos(beforeSwap));
    EXPECT_EQ(rest, "frame");

    // Once only.
    tracer.frameSynchronizing();
    tracer.frameSwapped();
    EXPECT_EQ(out.lines().size(), 1u);
}
