#pragma once

#include <optional>
#include <string>

namespace vorka::app {

class CoreDataManager;

// What the member chose on the sign-in screen, kept in the local store: stay signed in, and keep
// the ID for the next time.
class SignInChoicesUseCase {
public:
    struct Choices {
        bool autoLogin = false;
        bool saveID = false;
        std::optional<std::string> savedID; // the last member's ID, when saveID
    };

    explicit SignInChoicesUseCase(CoreDataManager& store) : store_(store) {}

    Choices stored() const;
    void save(bool autoLogin, bool saveID);

private:
    CoreDataManager& store_;
};

} // namespace vorka::app
