#include "transcribe/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "host/text.h"
#include "transcribe/text_decode.h"

namespace vocaria::transcribe {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<HttpLimits> HttpLimits::parse(std::string_view text) {
    long long values[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',');
        const std::string_view field = i < 2 ? text.substr(0, comma) : text;
        if ((i < 2 && comma == std::string_view::npos) || field.empty()) return std::nullopt;
        auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), values[i]);
        if (ec != std::errc() || ptr != field.data() + field.size() || values[i] <= 0) return std::nullopt;
        if (i < 2) text.remove_prefix(comma + 1);
    }
    return HttpLimits{milliseconds(values[0]), milliseconds(values[1]), milliseconds(values[2])};
}

HttpLimits HttpLimits::from_environment() {
    if (auto text = process_env("VOCARIA_TEST_HTTP_LIMITS_MS"))
        if (auto limits = parse(*text)) return *limits;
    return HttpLimits{};
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

std::string status_text(long status) {
    const std::string_view phrase = reason_phrase(status);
    return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

ProxySettings proxy_settings(std::string_view scheme, const EnvLookup& env) {
    auto first = [&](std::initializer_list<std::string_view> names) -> std::string {
        for (std::string_view name : names)
            if (auto value = env(name); value && !value->empty()) return *value;
        return {};
    };
    ProxySettings settings;
    if (scheme == "https") {
        settings.proxy = first({"https_proxy", "HTTPS_PROXY"});
    } else if (scheme == "http") {
        settings.proxy = first({"http_proxy"});
        if (settings.proxy.empty() && !env("REQUEST_METHOD")) settings.proxy = first({"HTTP_PROXY"});
    }
    if (settings.proxy.empty()) settings.proxy = first({"all_proxy", "ALL_PROXY"});
    settings.no_proxy = first({"no_proxy", "NO_PROXY"});
    return settings;
}

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string display;
    std::string scheme;
};

Result<UrlParts> parse_url(std::string_view url) {
    global_init();
    CURLU* handle = curl_url();
    if (handle == nullptr) return make_error("builder error");
    UrlParts parts;
    bool has_host = false;
    const std::string text(url);
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        curl_url_cleanup(handle);
        return make_error("builder error");
    }
    char* value = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &value, 0) == CURLUE_OK) parts.display = value;
    curl_free(value);
    value = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &value, 0) == CURLUE_OK) parts.scheme = value;
    curl_free(value);
    value = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &value, 0) == CURLUE_OK)
        has_host = value != nullptr && *value != '\0';
    curl_free(value);
    curl_url_cleanup(handle);
    if (parts.display.empty()) return make_error("builder error");
    parts.scheme = text::ascii_lower(parts.scheme);
    // Only web addresses are requested: a file: or other address set by a page must not read local data.
    if (!has_host || (parts.scheme != "http" && parts.scheme != "https"))
        return make_error(fmt::format("builder error for url ({})", parts.display));
    return parts;
}

// A header value with a control character would end the header line early: the client refuses it.
bool valid_header_line(std::string_view line) {
    return std::none_of(line.begin(), line.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

// Header names are ASCII; the user's locale has no say in their case.
std::string lower(std::string_view s) {
    return text::ascii_lower(s);
}

}  // namespace

std::string decode_reply_text(std::string_view content_type, std::string_view body) {
    return decode_text(body, charset_of(content_type));
}

Result<std::string> checked_url(std::string_view url) {
    return VOCARIA_TRY(parse_url(url)).display;
}

struct HttpReply::Curl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::string body;  // the request body; curl reads it in place
    std::string content_type;
    bool attached = false;

    ~Curl() {
        if (multi != nullptr && easy != nullptr && attached) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (headers != nullptr) curl_slist_free_all(headers);
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    reply->pending_.append(data, size * count);
    return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(reply->curl_->easy, CURLINFO_RESPONSE_CODE, &status);
        // An interim 1xx head is followed by the real one.
        if (status >= 200) {
            reply->status_ = status;
            reply->head_done_ = true;
        }
    } else if (line.size() > 13 && lower(line.substr(0, 13)) == "content-type:") {
        std::string_view value = line.substr(13);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        reply->curl_->content_type = std::string(value);
    }
    return size * count;
}

HttpReply::HttpReply(std::unique_ptr<Curl> curl, std::string url)
    : curl_(std::move(curl)), url_(std::move(url)) {}

HttpReply::~HttpReply() = default;

void HttpReply::collect_done() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(curl_->multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        done_ = true;
        failed_ = message->data.result != CURLE_OK;
    }
}

template <typename Stop>
HttpReply::Drive HttpReply::drive(Stop stop, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int running = 0;
        if (curl_multi_perform(curl_->multi, &running) != CURLM_OK) {
            done_ = true;
            failed_ = true;
        }
        collect_done();
        if (stop()) return Drive::Stopped;
        if (done_) return Drive::Done;
        int wait_ms = 1000;
        if (deadline) {
            const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return Drive::Deadline;
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, left));
        }
        // curl shortens the wait to its own timers (connect and total limits).
        curl_multi_poll(curl_->multi, nullptr, 0, wait_ms, nullptr);
    }
}

BodyStream::Status HttpReply::next(std::string& chunk, milliseconds wait) {
    if (pending_.empty() && !done_) drive([this] { return !pending_.empty(); }, Clock::now() + wait);
    if (!pending_.empty()) {
        chunk.clear();
        chunk.swap(pending_);
        return Status::Chunk;
    }
    if (done_) return failed_ ? Status::Failed : Status::End;
    return Status::TimedOut;
}

bool HttpReply::read_to_end(std::string& body) {
    if (!done_) drive([] { return false; }, std::nullopt);
    body += pending_;
    pending_.clear();
    return !failed_;
}

std::string HttpReply::read_text() {
    std::string body;
    if (!read_to_end(body)) return {};
    return decode_reply_text(curl_->content_type, body);
}

Result<std::unique_ptr<HttpReply>> send_post(HttpPost post) {
    const UrlParts url = VOCARIA_TRY(parse_url(post.url));
    for (const std::string& line : post.headers)
        if (!valid_header_line(line)) return make_error("builder error");

    auto curl = std::make_unique<HttpReply::Curl>();
    curl->easy = curl_easy_init();
    curl->multi = curl_multi_init();
    if (curl->easy == nullptr || curl->multi == nullptr) return make_error("builder error");
    for (const std::string& line : post.headers)
        curl->headers = curl_slist_append(curl->headers, line.c_str());
    curl->headers = curl_slist_append(curl->headers, ("Content-Type: " + post.content_type).c_str());
    // Without this, curl holds large bodies back for a second waiting for "100 Continue".
    curl->headers = curl_slist_append(curl->headers, "Expect:");
    curl->body = std::move(post.body);

    std::unique_ptr<HttpReply> reply(new HttpReply(std::move(curl), url.display));
    HttpReply::Curl& c = *reply->curl_;
    CURL* easy = c.easy;
    const ProxySettings proxy = proxy_settings(url.scheme, process_env);
    bool ok = true;
    auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, reply->url_.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, c.body.data()));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.body.size())));
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, c.headers));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(post.limits.connect.count())));
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(post.limits.total.count())));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, reply.get()));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, reply.get()));
    // An empty proxy text means "connect directly" and keeps curl from reading the variables itself.
    set(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str()));
    if (auto file = process_env("SSL_CERT_FILE")) set(curl_easy_setopt(easy, CURLOPT_CAINFO, file->c_str()));
    if (auto dir = process_env("SSL_CERT_DIR")) set(curl_easy_setopt(easy, CURLOPT_CAPATH, dir->c_str()));
    if (!ok) return make_error("builder error");
    if (curl_multi_add_handle(c.multi, easy) != CURLM_OK) return make_error("builder error");
    c.attached = true;

    reply->drive([&r = *reply] { return r.head_done_; }, std::nullopt);
    if (!reply->head_done_) return make_error(fmt::format("error sending request for url ({})", reply->url_));
    return reply;
}

}  // namespace vocaria::transcribe
