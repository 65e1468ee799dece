/*
 * Drives the bed through an external script, whose path is the IKEV2_BED macro: most methods build
 * a command line for it, and script() turns the NAME=VALUE lines it prints into the map that
 * value() reads. up() has to come first, since it makes the folder that the later commands, logs
 * and PID files are found by. down() forgets the folder and the values together, after which up()
 * can make a fresh bed.
 */
#include "tests/e2e_ikev2/IKEv2Bed.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vorka::test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a test can poll a log that does not exist yet.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string IKEv2Bed::run(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // This is the wait status, not the exit code: an exit with 1 arrives as 256. Callers only
    // compare it with 0.
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return output;
}

std::string IKEv2Bed::unavailableReason() {
    if (::geteuid() != 0) return "the IKEv2 bed needs root (network namespaces, charon)";
    if (!fs::exists("/usr/sbin/charon-systemd") ||
        !fs::exists("/usr/lib/ipsec/plugins/libstrongswan-kernel-libipsec.so"))
        return "charon-systemd or its kernel-libipsec plugin is missing (scripts/deps)";
    if (!std::getenv("VORKA_TEST_KEYRING"))
        return "needs a throwaway keyring: run through scripts/with-keyring";
    return {};
}

IKEv2Bed::~IKEv2Bed() {
    down();
}

void IKEv2Bed::up() {
    dir_ = folder_.emplace("vorka-ikev2-bed").string();
    // Owned by this process: a later bed takes it down should this one be killed outright.
    script("up " + dir_ + " " + kUser + " " + kPassword + " " + std::to_string(::getpid()));
}

std::map<std::string, std::string> IKEv2Bed::vpndOptions() const {
    return {{"--vici-socket", value("CLIENT_VICI")},
            {"--ikev2-encap", "yes"},
            {"--ikev2-initiate-timeout-ms", "20000"}};
}

// The password stands in single quotes on the shell's command line, so it must not contain one
// itself.
void IKEv2Bed::addSecondServer(const std::string& password) {
    script("second " + dir_ + " " + kUser + " '" + password + "'");
}

void IKEv2Bed::killClientCharon() {
    script("kill-client " + dir_);
}

void IKEv2Bed::startClientCharon() {
    script("start-client " + dir_);
}

void IKEv2Bed::useCharonsRetransmits() {
    script("charon-retransmits " + dir_);
}

void IKEv2Bed::silenceServer(bool silent) {
    // Read anew at each call; std::stoi throws when the file is missing or empty.
    const pid_t pid = std::stoi(fileText(dir_ + "/server.pid"));
    ::kill(pid, silent ? SIGSTOP : SIGCONT);
}

std::string IKEv2Bed::certificateOfAnotherCA() {
    script("certificate " + dir_ + "/other " + kServerIP);
    return fileText(value("CERTIFICATE"));
}

int IKEv2Bed::logCount(const std::string& name, const std::string& text) const {
    std::istringstream lines(fileText(dir_ + "/" + name + ".log"));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

void IKEv2Bed::script(const std::string& arguments) {
    int status = 0;
    const std::string output = run(std::string(IKEV2_BED) + " " + arguments + " 2>&1", &status);
    std::istringstream lines(output);
    // Splits at the first '=', so "A=b=c" gives A the value "b=c". A name printed again by a later
    // command replaces the earlier value.
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
    if (status != 0) throw std::runtime_error("ikev2-bed " + arguments + " failed:\n" + output);
}

void IKEv2Bed::down() {
    // Makes a second call harmless, such as the destructor's after a test's own down().
    if (dir_.empty()) return;
    // Runs before the folder goes, as the script is handed its path. The result is dropped: this
    // also runs in the destructor, where a throw would end the program.
    run(std::string(IKEV2_BED) + " down " + dir_ + " 2>&1");
    folder_.reset();
    dir_.clear();
    env_.clear();
}

const std::string& IKEv2Bed::value(const std::string& key) const {
    // The reference points into env_, so copy the value if it is needed after down().
    auto it = env_.find(key);
    if (it == env_.end()) throw std::runtime_error("the IKEv2 bed has no " + key);
    return it->second;
}

std::string IKEv2Bed::serverCertificate() const {
    return fileText(value("SERVER_CERT"));
}

bool IKEv2Bed::pingThroughTheTunnel() const {
    int status = 0;
    run("ip netns exec " + value("CLIENT_NS") + " ping -c 2 -W 2 10.232.0.1 2>&1", &status);
    return status == 0;
}

std::string IKEv2Bed::logTail(const std::string& name) const {
    const std::string text = fileText(dir_ + "/" + name + ".log");
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
}

} // namespace vorka::test
