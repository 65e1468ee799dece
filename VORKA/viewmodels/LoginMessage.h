#pragma once

#include "VORKA/viewmodels/TextFieldValue.h"

#include <optional>
#include <string_view>

namespace vorka::app {

// The messages of the sign-in fields. The raw values are localisation keys.
class LoginMessage final : public TextFieldMessage {
public:
    enum class Case { emptyMessage, networkError, loginFailed };

    LoginMessage(Case value = Case::emptyMessage) : case_(value) {}
    // Exactly the three raw values; none for any other text.
    static std::optional<LoginMessage> fromRawValue(std::string_view raw);

    Case value() const { return case_; }
    const char* rawValue() const;
    QString text() const override;

    bool operator==(const LoginMessage& other) const { return case_ == other.case_; }

private:
    Case case_;
};

} // namespace vorka::app
