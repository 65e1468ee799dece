#pragma once

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>

namespace vorka::test {

// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost (or the
// names given, as subjectAltName writes them), made with OpenSSL in a fresh temporary folder that
// is removed with the object.
class TestPki {
public:
    explicit TestPki(const std::string& serverNames = "IP:127.0.0.1,DNS:localhost");
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::filesystem::path& directory() const { return dir_; }
    std::string caFile() const { return (dir_ / "ca.pem").string(); }
    std::string certFile() const { return (dir_ / "server.pem").string(); }
    std::string keyFile() const { return (dir_ / "server.key").string(); }

private:
    TempFolder folder_{"vorka-pki"};
    std::filesystem::path dir_ = folder_.path();
};

} // namespace vorka::test
