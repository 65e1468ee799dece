// Feeds arbitrary bytes to the JSON reader every peer's line and every record goes through. It
// must answer each with a value or a refusal with a reason and throw nothing (an exception that
// escapes ends the run as a crash); what it reads must print and read back the same.

#include "platform/text/JsonReader.h"

#include "tests/support/FuzzFinding.h"

using vorka::test::finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorka::text;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = readJson(bytes);
    if (read.error.empty() == read.value.is_discarded()) finding("a value and a reason disagree", read.error);
    if (read.error.size() > kMaxJsonErrorSize + 64) finding("a reason longer than the cap", read.error);
    if (!read.outline.is_discarded() && read.error.empty()) finding("an outline of a text read", "");
    // Both are shallow enough for every recursive walk, and print as valid UTF-8.
    const auto printed = read.value.dump();
    if (!read.outline.is_discarded()) (void)read.outline.dump();
    if (!read.error.empty()) (void)nlohmann::json(read.error).dump();
    if (!read.value.is_discarded()) {
        const auto again = readJson(printed);
        if (again.value != read.value) finding("printed and read again, the value changed", printed);
    }
    const auto ordered = readOrderedJson(bytes);
    if (ordered.error != read.error) finding("the ordered reading refused otherwise", ordered.error);
    try {
        (void)readJsonOrThrow(bytes);
        if (!read.error.empty()) finding("readJsonOrThrow took a refused text", read.error);
    } catch (const nlohmann::json::parse_error&) {
        if (read.error.empty()) finding("readJsonOrThrow refused a text read", "");
    }
    return 0;
}
