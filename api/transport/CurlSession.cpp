#include "api/transport/CurlSession.h"

#include "platform/text/Trim.h"

#include <curl/curl.h>
#include <malloc.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vorka::api {

namespace {

using Clock = std::chrono::steady_clock;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // libcurl makes a TLS context for every new connection and frees the old connection's.
        // Below glibc's default trim threshold (128 kB, until a large block has come and gone)
        // that churn trimmed the heap by a page or two and grew it again for nearly every
        // connection: a madvise and a TLB shoot-down each time, some 15% of a sequential
        // client's CPU. At 1 MB it stays inside the heap.
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
        // Setting one threshold stops glibc from raising the other as large blocks come and go, so
        // every block over 128 kB was mapped and unmapped on its own: page faults, and a TLB
        // shoot-down to every processor the program's threads run on, for each frame of the
        // window's animations (a 300 x 168 picture a frame). Blocks up to 512 kB stay in the heap,
        // as glibc's own adjustment would have kept them.
        mallopt(M_MMAP_THRESHOLD, 512 << 10);
    });
}

struct Transfer {
    HTTPResponse response;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    Clock::time_point lastProgress = Clock::now();
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->response.body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, n);
    t->lastProgress = Clock::now();
    return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: an interim reply's header fields do not belong to the final one.
        t->response.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string name(line.substr(0, colon));
        std::string value(text::trim(line.substr(colon + 1)));
        auto [it, inserted] = t->response.headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
    }
    t->lastProgress = Clock::now();
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastProgress = Clock::now();
    }
    return 0;
}

TransportError errorFor(CURLcode code, const char* detail) {
    std::string message =
        std::string(curl_easy_strerror(code)) + (detail && *detail ? std::string(": ") + detail : "");
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError(TransportError::Code::timedOut, message);
    case CURLE_FILESIZE_EXCEEDED:
        return TransportError(TransportError::Code::responseTooLarge, message);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransportError(TransportError::Code::cannotConnect, message);
    case CURLE_UNSUPPORTED_PROTOCOL: // plain http, or any scheme but https
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return TransportError(TransportError::Code::secureConnectionFailed, message);
    default:
        return TransportError(TransportError::Code::other, message);
    }
}

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// How long one exchange may take in all.
std::chrono::milliseconds deadlineFor(std::chrono::milliseconds timeout,
                                      const CurlSession::Options& options) {
    if (timeout.count() <= 0) return options.deadlineWithoutTimeout;
    const auto scaled = std::chrono::milliseconds(
        std::llround(static_cast<double>(timeout.count()) * options.deadlineFactor));
    return std::max(scaled, timeout);
}

} // namespace

struct CurlSession::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() {
        handle = curl_share_init();
        if (!handle) throw std::bad_alloc();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        // TLS sessions and name lookups are safe to share between threads behind these locks.
        // The connection cache is not (libcurl documents it as unsupported across threads): each
        // pooled handle keeps its own instead.
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Share() { curl_share_cleanup(handle); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[data].unlock();
    }
};

// The certificates a connection is checked against, read once. libcurl here reads its CA file
// again for every new connection, which for the system bundle costs tens of milliseconds.
struct CurlSession::Trust {
    X509_STORE* store = nullptr;

    explicit Trust(const std::optional<std::string>& caFile) {
        store = X509_STORE_new();
        if (!store) return;
        bool loaded = false;
        if (caFile) {
            loaded = X509_STORE_load_file(store, caFile->c_str()) == 1;
        } else {
            // Where libcurl itself would look.
            const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
            if (info->age >= CURLVERSION_SEVENTH) {
                if (info->cainfo) loaded = X509_STORE_load_file(store, info->cainfo) == 1;
                if (info->capath) loaded = X509_STORE_load_path(store, info->capath) == 1 || loaded;
            }
        }
        if (!loaded) {
            // libcurl reads the file itself then, and reports what is wrong with it.
            X509_STORE_free(store);
            store = nullptr;
            return;
        }
        // As libcurl sets up its own store: a certificate placed here is trusted as it stands.
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    }
    ~Trust() { X509_STORE_free(store); }
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

    static CURLcode onContext(CURL*, void* context, void* user) {
        auto* ctx = static_cast<SSL_CTX*>(context);
        if (auto* store = static_cast<X509_STORE*>(user)) SSL_CTX_set1_cert_store(ctx, store);
        SSL_CTX_set_info_callback(ctx, &onInfo);
        return CURLE_OK;
    }

    // libcurl hands every new connection the one session object it caches for the host, and
    // OpenSSL marks a session not resumable when a connection holding it drops it (an error, a
    // fatal alert): with threads connecting at once, one connection's end spoilt the cached
    // session for all, and the next ones made full handshakes. Each connection resumes from a
    // copy of its own, taken before its ClientHello is written.
    static void onInfo(const SSL* ssl, int where, int) {
        if (!(where & SSL_CB_HANDSHAKE_START)) return;
        auto* connection = const_cast<SSL*>(ssl);
        SSL_SESSION* cached = SSL_get_session(connection);
        if (!cached || !SSL_SESSION_is_resumable(cached)) return;
        if (SSL_SESSION* own = SSL_SESSION_dup(cached)) {
            SSL_set_session(connection, own);
            SSL_SESSION_free(own);
        }
    }
};

// An easy handle with a multi handle of its own: the multi keeps the handle's idle connections
// between requests and lets a stop request wake a waiting transfer.
struct CurlSession::Handle {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::thread::id lastUser;
    Clock::time_point idleSince;

    explicit Handle(CURLSH* share) : easy(curl_easy_init()), multi(curl_multi_init()) {
        if (!easy || !multi) {
            cleanup();
            throw std::bad_alloc();
        }
        // Kept across curl_easy_reset.
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
    }
    ~Handle() { cleanup(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

private:
    void cleanup() {
        if (multi) curl_multi_cleanup(multi);
        if (easy) curl_easy_cleanup(easy);
    }
};

// Idle handles. A thread gets back the handle it used last, so its open connection serves it
// again, as in a program that keeps one handle per thread. Another thread's handle is taken over
// only once it has been idle for a while: a thread busy with a series of requests would otherwise
// lose its connection to a newcomer and open a new one, while threads that come and go for one
// request each still share one connection.
class CurlSession::Pool {
public:
    explicit Pool(CURLSH* share) : share_(share) {}

    std::unique_ptr<Handle> take() {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            auto pick = std::find_if(idle_.rbegin(), idle_.rend(),
                                     [&](const auto& h) { return h->lastUser == self; });
            if (pick == idle_.rend()) {
                const auto settled = Clock::now() - kTakeOverAfter;
                pick = std::find_if(idle_.rbegin(), idle_.rend(),
                                    [&](const auto& h) { return h->idleSince <= settled; });
            }
            if (pick == idle_.rend() && idle_.size() >= kMaxIdle) pick = idle_.rbegin();
            if (pick != idle_.rend()) {
                auto handle = std::move(*pick);
                idle_.erase(std::prev(pick.base()));
                handle->lastUser = self;
                return handle;
            }
        }
        auto handle = std::make_unique<Handle>(share_);
        handle->lastUser = self;
        return handle;
    }

    void give(std::unique_ptr<Handle> handle) {
        handle->idleSince = Clock::now();
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < kMaxIdle) {
                idle_.push_back(std::move(handle));
                return;
            }
        }
        // A surplus handle closes its connections here, outside the lock.
    }

private:
    static constexpr std::size_t kMaxIdle = 16;
    static constexpr auto kTakeOverAfter = std::chrono::milliseconds(100);
    CURLSH* share_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Handle>> idle_; // in the order they came back
};

CurlSession::CurlSession() : CurlSession(Options{}) {}

CurlSession::CurlSession(Options options) : options_(std::move(options)) {
    globalInit();
    share_ = std::make_unique<Share>();
    pool_ = std::make_unique<Pool>(share_->handle);
}

CurlSession::~CurlSession() = default;

const CurlSession::Trust& CurlSession::trust() {
    std::call_once(trustOnce_, [this] { trust_ = std::make_unique<Trust>(options_.caFile); });
    return *trust_;
}

std::shared_ptr<CurlSession> CurlSession::shared() {
    static std::shared_ptr<CurlSession> session = [] {
        Options options;
        if (const char* ca = std::getenv("VORKA_CA_FILE"); ca && *ca) options.caFile = ca;
        return std::make_shared<CurlSession>(std::move(options));
    }();
    return session;
}

HTTPResponse CurlSession::load(const HTTPRequest& request, std::stop_token token) {
    if (token.stop_requested()) throw TransportError(TransportError::Code::cancelled, "cancelled");

    std::unique_ptr<Handle> handle;
    try {
        handle = pool_->take();
    } catch (const std::bad_alloc&) {
        throw TransportError(TransportError::Code::other, "cannot create a transfer");
    }
    CURL* e = handle->easy;
    CURLM* multi = handle->multi;
    Transfer transfer;
    transfer.maxBytes = options_.maxResponseBytes;
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options_.allowPlainHttpForTests ? "https,http" : "https");
    const Trust& trust = this->trust();
    const bool ownContext = curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Trust::onContext) == CURLE_OK;
    if (ownContext) curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, trust.store);
    if (ownContext && trust.store) {
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    } else if (options_.caFile) {
        curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile->c_str());
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    // A declared length over the cap fails before any of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxResponseBytes));
    const auto timeout = std::chrono::milliseconds(static_cast<long>(request.timeout * 1000));
    if (timeout.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineFor(timeout, options_).count()));

    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a field with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, ListDeleter> headers(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    curl_multi_add_handle(multi, e);
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    bool timedOut = false;
    {
        std::stop_callback wake(token, [multi] { curl_multi_wakeup(multi); });
        transfer.lastProgress = Clock::now();
        for (;;) {
            int running = 0;
            curl_multi_perform(multi, &running);
            if (!running) break;
            if (token.stop_requested()) {
                cancelled = true;
                break;
            }
            const auto idle = Clock::now() - transfer.lastProgress;
            if (timeout.count() > 0 && idle >= timeout) {
                timedOut = true;
                break;
            }
            // libcurl shortens the wait to its own timers, the whole-exchange deadline among them.
            auto wait = std::chrono::milliseconds(200);
            if (timeout.count() > 0)
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(timeout - idle) +
                                          std::chrono::milliseconds(1));
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
        if (!cancelled && !timedOut) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
    }
    curl_multi_remove_handle(multi, e);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request (buffers on this stack, its header list) stays reachable from the
    // handle; its connection stays open in the multi handle for the next request.
    curl_easy_reset(e);
    pool_->give(std::move(handle));

    if (cancelled) throw TransportError(TransportError::Code::cancelled, "cancelled");
    if (timedOut) throw TransportError(TransportError::Code::timedOut, "The request timed out.");
    if (transfer.tooLarge) throw TransportError(TransportError::Code::responseTooLarge, "reply too large");
    if (result != CURLE_OK) throw errorFor(result, errorText);

    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

} // namespace vorka::api
