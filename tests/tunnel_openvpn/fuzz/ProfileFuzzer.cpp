// Feeds arbitrary bytes to the profile reader, the allow-list and the writer. A profile may be
// accepted or refused with the one typed error; anything else (another exception, a crash, a
// sanitizer report) is a finding. What we write for an accepted profile must itself be accepted,
// read back as the same directives, and be written again byte for byte: the text openvpn gets is a
// fixed point of our own reading.

#include "tunnel/openvpn/ProfileEvaluator.h"
#include "tunnel/openvpn/ProfileReader.h"

#include <cstdio>
#include <cstdlib>

using namespace vorka::tunnel;

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "finding: %s: %s\n", what, detail.c_str());
    std::abort();
}

void sameWords(const ProfileDirective& directive, const ProfileEntry& entry, const std::string& text) {
    std::vector<std::string> words{directive.name};
    words.insert(words.end(), directive.arguments.begin(), directive.arguments.end());
    if (directive.inlineContent || directive.isConnection) {
        if (entry.words != std::vector<std::string>{directive.name} || !entry.inlineContent)
            finding("an inline block reads back otherwise", text);
        if (directive.inlineContent && *entry.inlineContent != *directive.inlineContent)
            finding("inline content reads back otherwise", text);
    } else if (entry.words != words || entry.inlineContent) {
        finding("a directive reads back otherwise", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        (void)ProfileReader::read(input);
    } catch (const ProfileReadError&) {
    } catch (const std::exception& e) {
        finding("the reader threw an untyped error", e.what());
    }
    CanonicalProfile profile;
    try {
        profile = ProfileEvaluator::canonicalize(input);
    } catch (const OpenVPNAdapterError&) {
        return 0;
    } catch (const std::exception& e) {
        finding("canonicalize threw an untyped error", e.what());
    }
    std::string text;
    try {
        text = profile.text();
    } catch (const std::exception& e) {
        finding("writing an accepted profile failed", e.what());
    }
    std::vector<ProfileEntry> entries;
    CanonicalProfile again;
    try {
        entries = ProfileReader::read(text);
        again = ProfileEvaluator::canonicalize(text);
    } catch (const std::exception& e) {
        finding(e.what(), text);
    }
    if (entries.size() != profile.directives.size())
        finding("the written profile reads back otherwise", text);
    for (size_t i = 0; i < entries.size(); ++i)
        sameWords(profile.directives[i], entries[i], text);
    if (again.text() != text) finding("writing is not stable", text);
    if (!again.notes.empty()) finding("our own profile needed changes", text);
    if (again.asksCredentials != profile.asksCredentials) finding("credentials read otherwise", text);
    return 0;
}
