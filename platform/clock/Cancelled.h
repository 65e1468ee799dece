#pragma once

#include <exception>

namespace vorka {

// Thrown by every wait and every blocking operation whose stop_token was stopped.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace vorka
