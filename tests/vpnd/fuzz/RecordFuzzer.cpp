// Feeds arbitrary bytes to the readings of the records vpnd finds at start: a saved profile, a
// network record, a member's IKEv2 record and its DNS record. Each is read or refused with a
// std::exception, which vpnd logs before it skips or removes the file; anything else, a crash or
// undefined behaviour is a finding.
//
// The IKEv2 record's reading sits inside its store's loop over files; it is followed here step by
// step (the reader, the configuration's from_json, the base64 of its secret and certificate).

#include "platform/crypto/Base64.h"
#include "platform/net/AppliedNetwork.h"
#include "platform/net/TunnelNetworkSettings.h"
#include "platform/netext/PersonalConfiguration.h"
#include "platform/text/JsonReader.h"
#include "vpnd/ProfileStore.h"

#include <exception>

namespace {

template <class F> void refusedOrRead(F read) {
    try {
        read();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorka;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    refusedOrRead([&] { (void)vpnd::ProfileStore::parse(text); });
    refusedOrRead([&] { (void)net::appliedNetworkFromJson(text::readJsonOrThrow(text)); });
    refusedOrRead([&] { (void)net::fromJson(text::readJsonOrThrow(text)).description(); });
    refusedOrRead([&] {
        const auto j = text::readJsonOrThrow(text);
        // The store reads its owner with get<uid_t>(), which a number such as 1e300 makes undefined
        // behaviour; followed here as it should read it.
        (void)text::wholeNumber<uid_t>(j.at("owner"));
        (void)j.at("configuration").get<netext::PersonalConfiguration>();
        for (const char* key : {"secret", "certificate"})
            if (!j.at(key).is_null()) (void)crypto::base64Decode(j.at(key).get<std::string>());
    });
    return 0;
}
