#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}

namespace vorka::app {

class CoreDataManager;

// Signs a member in and reads the member's ID back. Blocking calls: never on the UI thread.
class LoginUseCase {
public:
    // Both required.
    LoginUseCase(api::APIManager* apiManager, CoreDataManager* dataManager);

    // Signs in, then keeps the member with the type the server named (the empty text when none).
    // Errors of the sign-in pass through unchanged, and then nothing is stored.
    bool login(const std::string& id, const std::string& password, std::stop_token token = {});
    // The member ID of the account; none on any failure.
    std::optional<std::string> accountInfo(std::stop_token token = {});

private:
    api::APIManager& apiManager_;
    CoreDataManager& dataManager_;
};

} // namespace vorka::app
