/*
 * Checks that a profile's JSON gives an on-demand rule's interface type back exactly or is refused
 * with an error naming the field and its range. One valid profile is written out, then read again
 * with that single field replaced per case.
 */
#include "platform/netext/TunnelProfile.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vorka;
using nlohmann::json;

// A rule's interface type is taken as written or refused with a reason: a number past what it
// holds, or a fraction, never becomes another number.
TEST(TunnelProfile, AnInterfaceTypeIsTakenAsWrittenOrRefused) {
    netext::TunnelProfile profile;
    profile.identifier = "p";
    profile.onDemandRules = {{netext::OnDemandRule::Action::connect, 0}};
    const json written = profile;
    // The refused integers are ones a narrowing cast would disguise: 4294967296 is 2^32 and would
    // become 0, 18446744073709551617 is 2^64 + 1 and would become 1. 1e3 is refused although its
    // value is whole, because the JSON parser stores it as floating point.
    for (const auto& [text, wanted] : std::vector<std::pair<std::string, std::optional<int>>>{
             {"0", 0},
             {"2", 2},
             {"2147483647", INT_MAX},
             {"-2147483648", INT_MIN},
             {"2147483648", std::nullopt},
             {"-2147483649", std::nullopt},
             {"4294967296", std::nullopt},
             {"1180591620717411303424", std::nullopt}, // 2^70
             {"18446744073709551617", std::nullopt},
             {"1.5", std::nullopt},
             {"1e3", std::nullopt},
             {"\"1\"", std::nullopt},
             {"null", std::nullopt}}) {
        SCOPED_TRACE(text);
        // A fresh copy per case keeps one case's value out of the next.
        json read = written;
        read["onDemandRules"][0]["interfaceTypeMatch"] = json::parse(text);
        if (wanted) {
            EXPECT_EQ(read.get<netext::TunnelProfile>().onDemandRules.at(0).interfaceTypeMatch, *wanted);
            continue;
        }
        try {
            (void)read.get<netext::TunnelProfile>();
            ADD_FAILURE() << "taken";
        } catch (const json::exception& e) {
            EXPECT_NE(std::string(e.what()).find("interfaceTypeMatch must be a whole number from -2147483648 "
                                                 "to 2147483647"),
                      std::string::npos)
                << e.what();
        }
    }
}
