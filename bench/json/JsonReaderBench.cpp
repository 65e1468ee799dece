// text::readJson against nlohmann::json::parse (the DOM parser, no depth limit, throwing), and the
// callback parser the reader replaced, for every
// shape a peer can send, from 32 KiB to 1 MiB. Deep texts go as deep as the parse takes without
// a limit: the reader counts the levels past its own limit and builds nothing there.
#include "platform/text/JsonReader.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string repeated(const std::string& item, std::size_t bytes, const std::string& open = "[",
                     const std::string& close = "]") {
    std::string out = open;
    while (out.size() + item.size() + close.size() < bytes) {
        if (out.size() > open.size()) out += ",";
        out += item;
    }
    return out + close;
}

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"flat", [](std::size_t n) { return repeated(R"({"a":1,"b":"text","c":[true,null,2.5]})", n); }},
        {"wide", [](std::size_t n) { return repeated("{}", n); }},
        {"deep-limit",
         [](std::size_t n) {
             // Nested to the limit, as many side by side as fill the size.
             const std::string one = std::string(vorka::text::kMaxJsonDepth - 1, '[') + "1" +
                                     std::string(vorka::text::kMaxJsonDepth - 1, ']');
             return repeated(one, n);
         }},
        {"many-keys",
         [](std::size_t n) {
             std::string out = "{";
             for (int i = 0; out.size() + 16 < n; ++i)
                 out += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
             return out + "}";
         }},
        {"long-string", [](std::size_t n) { return "[\"" + std::string(n - 4, 'x') + "\"]"; }},
        {"long-number", [](std::size_t n) { return "[0." + std::string(n - 4, '7') + "]"; }},
    };
    return all;
}

void readJson(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto read = vorka::text::readJson(text);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void plainParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The reader before: nlohmann's callback parser with a depth callback, which scans a parent again
// after every closing brace. Up to 256 KiB only: past that a wide text takes tens of seconds.
void callbackParse(benchmark::State& state, const std::string& text) {
    const nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event,
                                                       nlohmann::json&) {
        return !((event == nlohmann::json::parse_event_t::object_start ||
                  event == nlohmann::json::parse_event_t::array_start) &&
                 depth >= vorka::text::kMaxJsonDepth);
    };
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text, limit);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Interleaved by size: each reading's plain parse runs right after it.
const bool registered = [] {
    static std::vector<std::string> texts;
    texts.reserve(shapes().size() * 6);
    for (const auto& shape : shapes())
        for (std::size_t kib : {32, 128, 256, 1024}) {
            texts.push_back(shape.make(kib * 1024));
            const std::string& text = texts.back();
            const std::string name = std::string(shape.name) + "/" + std::to_string(kib) + "KiB";
            benchmark::RegisterBenchmark(("readJson/" + name).c_str(), readJson, text);
            benchmark::RegisterBenchmark(("plainParse/" + name).c_str(), plainParse, text);
            if (kib <= 256)
                benchmark::RegisterBenchmark(("callbackParse/" + name).c_str(), callbackParse, text);
        }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
