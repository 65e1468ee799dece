// Time to decode one page of 1000 rows through the strict reads.
#include "api/transport/BodyModel.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vorka::api;

// Shaped like a service row: texts, numbers, flags and an optional.
struct Row {
    std::int64_t id = 0;
    std::string subID, name, type, serverIP, publicIP, startDate, endDate, status;
    bool connected = false;
    std::optional<std::string> memo;

    // The keys must match those page() writes, and some differ from the field names: serverIP is
    // read from "sip" and publicIP from "pip".
    static Row decode(const Keyed& c) {
        Row r;
        r.id = c.decodeChecked<std::int64_t>("id");
        r.subID = c.decodeChecked<std::string>("subId");
        r.name = c.decodeChecked<std::string>("name");
        r.type = c.decodeChecked<std::string>("type");
        r.serverIP = c.decodeChecked<std::string>("sip");
        r.publicIP = c.decodeChecked<std::string>("pip");
        r.startDate = c.decodeChecked<std::string>("startDate");
        r.endDate = c.decodeChecked<std::string>("endDate");
        r.status = c.decodeChecked<std::string>("status");
        r.connected = c.decodeChecked<bool>("connected");
        r.memo = c.decodeCheckedIfPresent<std::string>("memo");
        return r;
    }
};

std::string page(int rows) {
    std::string body = R"({"status": true, "data": [)";
    for (int i = 0; i < rows; ++i) {
        // The comma goes before each row but the first, as JSON allows none after the last.
        if (i) body += ",";
        body +=
            R"({"id": )" + std::to_string(i) + R"(, "subId": "SUB)" + std::to_string(100000 + i) +
            R"(", "name": "고정 IP 회선", "type": "static", "sip": "203.0.113.10", "pip": "198.51.100.)" +
            std::to_string(i % 250) +
            R"(", "startDate": "2026-01-01 00:00:00", "endDate": "2026-12-31 23:59:59", "status": "USE", "connected": false, "memo": null})";
    }
    body += R"(], "pagination": {"totalElements": )" + std::to_string(rows) + R"(, "totalPages": 1}})";
    return body;
}

void DecodePage1000(benchmark::State& state) {
    // Built once outside the loop, so the time to make the text isn't counted. Freeing the decoded
    // page is, as it goes out of scope within each pass.
    const std::string body = page(1000);
    for (auto _ : state) {
        auto decoded = decodeJson<PageBodyModel<Row>>(body);
        // Keeps the optimizer from dropping a decode whose result is otherwise unused.
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(DecodePage1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
