/*
 * Checks the constructor's guard on its dependencies by nulling one pointer of an otherwise
 * complete set per round, building a NoticeListViewModel from it and comparing the exception text.
 * A last construction from the full set shows that the failures come from the nulled pointer
 * alone.
 */
#include "ScreenFixture.h"

#include "VORKA/viewmodels/NoticeListViewModel.h"
#include "platform/process/Required.h"

#include <string>

namespace vorka::test {
namespace {

using Dependencies = app::ViewModel::Dependencies;

// A view model made without one of its objects fails at once, naming it, and never falls back on
// an object nobody handed it.
TEST_F(ScreenTest, AViewModelWithoutOneOfItsObjectsFailsNamingIt) {
    // Each name must match the exception's wording exactly, since it is also the end of the
    // expected message. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const std::vector<std::pair<std::string, void (*)(Dependencies&)>> cases = {
        {"manager", [](Dependencies& d) { d.manager = nullptr; }},
        {"navigation", [](Dependencies& d) { d.navigation = nullptr; }},
        {"api", [](Dependencies& d) { d.api = nullptr; }},
        {"store", [](Dependencies& d) { d.store = nullptr; }},
        {"vpn", [](Dependencies& d) { d.vpn = nullptr; }},
        {"keychain", [](Dependencies& d) { d.keychain = nullptr; }},
        {"mainQueue", [](Dependencies& d) { d.mainQueue = nullptr; }},
        {"bridge", [](Dependencies& d) { d.bridge = nullptr; }},
        {"vpnStatus", [](Dependencies& d) { d.vpnStatus = nullptr; }},
        {"connection", [](Dependencies& d) { d.connection = nullptr; }},
        {"clock", [](Dependencies& d) { d.clock = nullptr; }},
        {"flows", [](Dependencies& d) { d.flows = nullptr; }},
        {"pool", [](Dependencies& d) { d.pool = nullptr; }},
        {"opener", [](Dependencies& d) { d.opener = nullptr; }},
    };
    for (const auto& [field, clear] : cases) {
        SCOPED_TRACE(field);
        // A fresh set each round: the previous one was moved from and had a pointer cleared.
        auto d = deps();
        clear(d);
        try {
            app::NoticeListViewModel model(std::move(d));
            ADD_FAILURE() << "made without its " << field;
        } catch (const process::MissingDependency& e) {
            // For "clock" the expected text is "ViewModel was made without its clock".
            EXPECT_EQ(std::string(e.what()), "ViewModel was made without its " + field);
        }
    }
    // With every object it is made.
    EXPECT_NO_THROW(app::NoticeListViewModel model(deps()));
}

} // namespace
} // namespace vorka::test
