// vorka-openvpn-check from outside, as a person preparing server profiles runs it.

#include "ProfileSamples.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace samples = vorka::tunnel::samples;
namespace fs = std::filesystem;

namespace {

// The exit code stays -1 unless the program ends by itself, so a run killed by a signal matches
// none of the codes expected below.
struct Result {
    int exitCode = -1;
    std::string output;
};

// The program with these arguments, both of its output streams together.
Result run(const std::string& arguments) {
    Result result;
    // The command goes through a shell, which merges the two streams and splits `arguments` at
    // blanks, so a path with a space in it would arrive as several arguments.
    FILE* pipe = ::popen((std::string(VORKA_OPENVPN_CHECK) + " " + arguments + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    // Reading to the end of the stream comes before pclose: a program with more output than the
    // pipe holds would otherwise block.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs the program on a file holding exactly these bytes. The process id in the name keeps test
// processes running side by side apart; calls within one process reuse the name, each removing the
// file before it returns.
Result check(const std::string& profile) {
    const fs::path file = fs::temp_directory_path() / ("vorka-check-" + std::to_string(::getpid()) + ".ovpn");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // program opens it.
    std::ofstream(file, std::ios::binary) << profile;
    Result result = run(file.string());
    fs::remove(file);
    return result;
}

TEST(CheckProgram, PrintsTheCanonicalProfileOrWhyItIsRefused) {
    auto good = check(samples::base() + "user nobody\nverb 9\n");
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("<ca>\n" + samples::certificate() + "</ca>\n"), std::string::npos)
        << good.output;
    EXPECT_NE(good.output.find("\"user\" is dropped"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("\nverb 4\n"), std::string::npos) << good.output;
    EXPECT_EQ(good.output.find("# a comment"), std::string::npos) << good.output;

    auto bad = check(samples::hidden("</ca> x", "tls-verify \"/bin/sh -c id\""));
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    // Comparing the whole output also shows that no part of the profile is printed ahead of a
    // refusal.
    EXPECT_EQ(bad.output, "The profile is refused: line 14: text follows the closing tag of <ca>\n");

    // What openvpn itself would not start with.
    auto noCA = check("client\ndev tun\nremote 127.0.0.1\nauth-user-pass\n");
    EXPECT_EQ(noCA.exitCode, 1) << noCA.output;
    EXPECT_EQ(noCA.output,
              "The profile is refused: You must define CA file (--ca) or CA path (--capath) and/or "
              "peer fingerprint verification (--peer-fingerprint)\n");
}

TEST(CheckProgram, HelpPrintsTheUsage) {
    for (const char* help : {"--help", "-h"}) {
        const auto result = run(help);
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_EQ(result.output.rfind("usage: vorka-openvpn-check FILE\n", 0), 0u) << result.output;
    }
    // A missing argument exits with 2, so a caller can tell wrong usage from a refused profile,
    // which exits with 1.
    EXPECT_EQ(run("").exitCode, 2);
}

} // namespace
