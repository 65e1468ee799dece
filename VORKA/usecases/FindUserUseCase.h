#pragma once

#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}

namespace vorka::app {

// Finds a member's IDs and issues a new password. Blocking calls that never throw: a failed
// request answers false.
class FindUserUseCase {
public:
    explicit FindUserUseCase(api::APIManager* apiManager); // required

    // Whether the server knows at least one ID for the name and the contact.
    bool findIDs(const std::string& memberName, const std::string& contact, std::stop_token token = {});
    bool issuePassword(const std::string& memberID, const std::string& memberName, const std::string& email,
                       std::stop_token token = {});

private:
    api::APIManager& apiManager_;
};

} // namespace vorka::app
