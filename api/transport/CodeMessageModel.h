#pragma once

#include <string>

namespace vorka::api {

class Keyed;
class KeyedWriter;

// A code and a message: the data of several replies and of the server's error envelope.
struct CodeMessageModel {
    std::string code;
    std::string message;

    static CodeMessageModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
    bool operator==(const CodeMessageModel&) const = default;
};

} // namespace vorka::api
