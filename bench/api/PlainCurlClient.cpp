// The baseline of the API client benchmarks: a plain libcurl program. Sends <count> GET requests
// to <base URL>/api/v1/config/info from each of <threads> threads (1 when not given); each thread
// keeps one easy handle and reuses it, and keeps each reply's body as a caller would.
#include <curl/curl.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool run(const std::string& url, const std::string& ca, int count) {
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        body.clear();
        long status = 0;
        ok = curl_easy_perform(easy) == CURLE_OK &&
             curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: vorka-bench-api-plain <base URL> <CA file> <count> [threads]\n";
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = std::string(argv[1]) + "/api/v1/config/info";
    const int count = std::stoi(argv[3]);
    const int threads = argc > 4 ? std::stoi(argv[4]) : 1;
    std::vector<char> ok(static_cast<std::size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { ok[static_cast<std::size_t>(t)] = run(url, argv[2], count); });
    for (auto& w : workers)
        w.join();
    curl_global_cleanup();
    for (char good : ok)
        if (!good) {
            std::cerr << "a request failed\n";
            return 1;
        }
    return 0;
}
