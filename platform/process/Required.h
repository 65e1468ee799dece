#pragma once

#include <stdexcept>
#include <string>

namespace vorka::process {

// A dependency that was not handed over. The program wires every object once at start; a part made
// without one of its dependencies fails here rather than reach for a process-wide default.
class MissingDependency : public std::invalid_argument {
public:
    MissingDependency(const std::string& owner, const std::string& field)
        : std::invalid_argument(owner + " was made without its " + field) {}
};

// The object `pointer` points at; throws MissingDependency naming `owner` and `field` when it is null.
template <class T> T& required(T* pointer, const char* owner, const char* field) {
    if (!pointer) throw MissingDependency(owner, field);
    return *pointer;
}

// `function` itself; throws MissingDependency naming `owner` and `field` when it is empty.
template <class F> F requiredFunction(F function, const char* owner, const char* field) {
    if (!function) throw MissingDependency(owner, field);
    return function;
}

} // namespace vorka::process
