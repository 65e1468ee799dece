// An IKEv2 connect through the real app-side services and a vorka-vpnd of its own whose charon
// cannot be reached: every start fails in vpnd, and the app hears vpnd's reason with the end.
#include "tests/vpncontrol/ConnectApp.h"
#include "tests/vpncontrol/ServerCertificate.h"
#include "tests/vpnd/VpndTestBed.h"

#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"

#include <gtest/gtest.h>

using namespace vorka;
using namespace vorka::vpncontrol;
using test::Strings;

namespace {

test::LocalService ikev2Service() {
    auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
    for (auto& line : state["lines"])
        if (line["subId"] == "S1000001") line["connect"]["ikev2"] = serverCertificatePEM;
    return test::LocalService(state);
}

} // namespace

TEST(ConnectIKEv2UnderVpnd, AFailedStartEndsWithVpndsReason) {
    test::LocalService service = ikev2Service();
    ::setenv("VORKA_CA_FILE", service.caFile().c_str(), 1);
    test::VpndTestBed bed(std::map<std::string, std::string>{{"--vici-socket", "/nonexistent/charon.vici"}});
    const auto folder = netext::VpndClient(bed.socketPath()).handoffFolder();
    test::ConnectApp app({bed.socketPath(),
                          service.baseURL(),
                          service.caFile(),
                          service.issueRefreshToken("main01"),
                          folder,
                          [] { return std::optional<std::string>("02:00:00:00:00:01"); },
                          {}});
    test::EndedWith ended(app.hub());

    const Strings notices =
        app.run(VPNType::ikev2, test::serviceLine("S1000001", "static", "203.0.113.10"), std::nullopt);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "Connect_VPN_Status disconnected error=NEVPNErrorDomain failur=failReset")
        << ::testing::PrintToString(notices);
    const auto errors = ended.errors();
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]) << "the attempt ended without vpnd's reason";
    try {
        std::rethrow_exception(errors[0]);
    } catch (const netext::VPNError& e) {
        EXPECT_EQ(e.code(), netext::VPNError::Code::connectionFailed);
        // The words the app knows this computer's cause by, then the details.
        EXPECT_EQ(std::string(e.what()).rfind(netext::kCharonNotRunning, 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("/nonexistent/charon.vici"), std::string::npos) << e.what();
    } catch (...) {
        ADD_FAILURE() << describeError(std::current_exception()).description;
    }
}
