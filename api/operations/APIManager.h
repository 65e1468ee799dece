#pragma once

#include "api/models/AccountModel.h"
#include "api/models/AppInfoModel.h"
#include "api/models/AppVersionModel.h"
#include "api/models/ConnectModel.h"
#include "api/models/ErrorDataModel.h"
#include "api/models/IDFindDataModel.h"
#include "api/models/NoticeDetailModel.h"
#include "api/models/NoticeModel.h"
#include "api/models/OrderModel.h"
#include "api/models/PaymentDetailModel.h"
#include "api/models/PaymentModel.h"
#include "api/models/PaymentProductModel.h"
#include "api/models/ProductInfoModel.h"
#include "api/models/ServiceModel.h"
#include "api/models/SignUpDataModel.h"
#include "api/operations/EndpointBase.h"
#include "api/operations/ErrorReportType.h"
#include "api/transport/APIClient.h"
#include "api/transport/BodyModel.h"
#include "api/transport/SearchModel.h"
#include "api/transport/TokenStorage.h"
#include "api/transport/URLSession.h"
#include "platform/log/Log.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorka::api {

// The service's answer to the report of a line's end. taken: its own "status": true; noSuchLine: its
// own "status": false, no such line held for this member's token; notTheService: a 2xx whose body is
// not the service's answer (empty, no JSON, another shape: a proxy, a portal), which says nothing.
enum class TerminatedAnswer { taken, noSuchLine, notTheService };

// The one entry through which a process talks to the server. Each operation blocks, throws
// APIClientError or TransportError, and takes an optional stop token that cancels its request.
//
// The configuration is an immutable snapshot: configure() swaps in a new one while operations
// may be running on other threads (the provider reconfigures at every tunnel start); an
// operation keeps the snapshot it took when it began.
class APIManager {
public:
    struct Configuration {
        std::string baseURL;
        std::shared_ptr<TokenStorage> storage;
        OSPlatform xPlatform = OSPlatform::iOS;
        std::shared_ptr<APIClient> client;
    };

    explicit APIManager(log::Logger& logger = log::Logger::shared());
    APIManager(const APIManager&) = delete;
    APIManager& operator=(const APIManager&) = delete;

    void configure(std::string baseURL, std::optional<std::string> accessToken,
                   std::optional<std::string> refreshToken, std::shared_ptr<URLSession> session,
                   OSPlatform platform, bool isDebugMode, std::shared_ptr<TokenStorage> storage);

    std::shared_ptr<const Configuration> configuration() const;

    // The tokens of the configured storage; none, and writes ignored, without one.
    std::optional<std::string> accessToken() const;
    void setAccessToken(const std::optional<std::string>& token);
    std::optional<std::string> refreshToken() const;
    void setRefreshToken(const std::optional<std::string>& token);

    // Debug lines of the error report and of some operations; configure() leaves it alone.
    bool isDebugMode() const { return isDebugMode_; }
    void setDebugMode(bool on) { isDebugMode_ = on; }
    APIStatus apiStatus() const { return apiStatus_; }
    void setAPIStatus(APIStatus status) { apiStatus_ = status; }

    // ---- operations of the app ----
    AppInfoModel fetchAppInfo(APIVersion version, std::stop_token stop = {});
    AppVersionModel fetchAppVersion(APIVersion version, std::stop_token stop = {});
    // Returns the member type the server names ("main", "sub"), or the empty text.
    std::string login(const std::string& memberID, const std::string& password, std::stop_token stop = {});
    AccountModel fetchAccountInfo(APIVersion version, std::stop_token stop = {});
    PageBodyModel<NoticeModel> fetchNoticeList(const SearchModel& search, APIVersion version,
                                               std::stop_token stop = {});
    NoticeDetailModel fetchNoticeDetail(std::int64_t no, APIVersion version, std::stop_token stop = {});
    PageBodyModel<ServiceModel> fetchVPNList(const std::string& connectType, std::int64_t page,
                                             std::int64_t size, APIVersion version,
                                             std::stop_token stop = {});
    ServiceModel fetchVPNDetail(const std::string& subID, APIVersion version, std::stop_token stop = {});

    // ---- a line's life around a connection ----
    BodyModel<CodeMessageModel> terminateService(const std::string& subID,
                                                 const std::optional<std::string>& deviceID,
                                                 APIVersion version, std::stop_token stop = {});
    bool fetchTerminateStatus(const std::string& subID, std::stop_token stop = {});
    // type: "ovpn" or "ikev2".
    BodyModel<ConnectModel> connectService(const std::string& type, const std::string& subID,
                                           const std::optional<std::string>& deviceID, APIVersion version,
                                           std::stop_token stop = {});
    void resetAssign(const std::string& subID, std::stop_token stop = {});
    // What the service said to the report of a line's end (a failed request throws).
    TerminatedAnswer notifyTerminated(const std::string& subID, APIVersion version,
                                      std::stop_token stop = {});
    bool restartService(const std::string& subID, const std::string& deviceID, APIVersion version,
                        std::stop_token stop = {});

    // ---- error reports: never throw; failures are printed in debug mode only ----
    void sendErrorReport(const ErrorReportType& type, APIVersion version, std::stop_token stop = {}) noexcept;
    void sendErrorReport(const std::string& errorType, const std::string& errorMessage,
                         const ServiceModel& service, const std::string& vpnProtocol,
                         const std::string& subID, APIVersion version, std::stop_token stop = {}) noexcept;
    void sendErrorReport(const std::string& errorCode, const std::string& errorMessage,
                         const std::string& subID, const std::string& vpnProtocol,
                         const std::string& serviceType, APIVersion version,
                         std::stop_token stop = {}) noexcept;
    ErrorDataModel makeErrorData(const ErrorReportType& type) const;

    // ---- commerce, for a signed-in member ----
    OrderModel placeOrder(const OrderDataModel& order, APIVersion version, std::stop_token stop = {});
    OrderCompleteModel finishOrder(const std::string& orderID, const std::string& transactionID,
                                   APIVersion version, std::stop_token stop = {});
    bool cancelOrder(const OrderCancelDataModel& cancellation, APIVersion version, std::stop_token stop = {});
    bool checkOrderToken(const std::string& uuid, APIVersion version, std::stop_token stop = {});
    std::vector<ProductInfoModel> fetchProducts(ServiceProductType serviceType, VPNServicePaymentType payType,
                                                APIVersion version, std::stop_token stop = {});
    PageBodyModel<PaymentModel> fetchPaymentList(const PaymentListDataModel& paging, APIVersion version,
                                                 std::stop_token stop = {});
    PaymentDetailModel fetchPaymentDetail(const std::string& orderID, APIVersion version,
                                          std::stop_token stop = {});
    PageBodyModel<PaymentProductModel> fetchPaymentProductList(const PaymentProductDataModel& paging,
                                                               APIVersion version, std::stop_token stop = {});

    // ---- the member's account ----
    bool checkIDDuplicate(const std::string& id, APIVersion version, std::stop_token stop = {});
    bool checkEmailDuplicate(const std::string& email, APIVersion version, std::stop_token stop = {});
    bool sendEmailVerification(const std::string& memberID, const std::string& email, APIVersion version,
                               std::stop_token stop = {});
    bool checkEmailVerification(const std::string& email, const std::string& code, APIVersion version,
                                std::stop_token stop = {});
    bool sendPhoneVerification(const std::string& memberID, const std::string& phone, APIVersion version,
                               std::stop_token stop = {});
    bool checkPhoneVerification(const std::string& phone, const std::string& code, APIVersion version,
                                std::stop_token stop = {});
    // The member ID the server finds for a name and a phone number or an e-mail address.
    std::string findIDByPhone(const std::string& memberName, const std::string& phone, APIVersion version,
                              std::stop_token stop = {});
    std::string findIDByEmail(const std::string& memberName, const std::string& email, APIVersion version,
                              std::stop_token stop = {});
    bool findIDMessage(const std::string& memberName, const std::string& contact, APIVersion version,
                       std::stop_token stop = {});
    PageBodyModel<IDsFindModel> findIDs(const IDsFindDataModel& search, APIVersion version,
                                        std::stop_token stop = {});
    bool issuePasswordByPhone(const std::string& memberID, const std::string& memberName,
                              const std::string& phone, APIVersion version, std::stop_token stop = {});
    bool issuePasswordByEmail(const std::string& memberID, const std::string& memberName,
                              const std::string& email, APIVersion version, std::stop_token stop = {});
    bool resetPasswordByPhone(const std::string& memberID, const std::string& memberName,
                              const std::string& phone, APIVersion version, std::stop_token stop = {});
    bool resetPasswordByEmail(const std::string& memberID, const std::string& memberName,
                              const std::string& email, APIVersion version, std::stop_token stop = {});
    bool checkPassword(const std::string& password, APIVersion version, std::stop_token stop = {});
    bool signUp(const SignUpDataModel& signUp, APIVersion version, std::stop_token stop = {});
    bool cancelMembership(const std::string& password, APIVersion version, std::stop_token stop = {});

private:
    enum class Tokens { none, access, both };

    struct Prepared {
        std::shared_ptr<const Configuration> config;
        std::string baseURL;
        Token accessToken;
        Token refreshToken;
    };

    // Steps shared by every operation: a client, a base URL that parses, the tokens it sends.
    Prepared prepare(Tokens tokens) const;
    // Keeps the tokens of a reply in the storage of this moment.
    void keepTokens(const HeaderMap& headers) const;
    void sendReport(const ErrorDataModel& report, APIVersion version, std::stop_token stop) noexcept;
    void debugLine(const std::string& line) const;
    // The status of a code-and-message reply; its data is printed in debug mode when false.
    bool statusOf(const BodyModel<CodeMessageModel>& reply) const;

    template <class T>
    Reply<T> send(const Prepared& p, const Endpoint& endpoint, std::stop_token stop) const {
        return p.config->client->request<T>(endpoint, std::move(stop));
    }
    template <class T> T keep(Reply<T> reply) const {
        keepTokens(reply.headers);
        return std::move(reply.value);
    }

    log::Logger* logger_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Configuration> config_;
    std::atomic<bool> isDebugMode_{false};
    std::atomic<APIStatus> apiStatus_{APIStatus::idle};
};

} // namespace vorka::api
