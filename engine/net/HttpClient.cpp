#include "engine/net/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/core/FileIo.h"
#include "engine/net/detail/HttpError.h"
#include "engine/net/detail/NetworkThread.h"

namespace engine::net {
namespace {

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// matter: tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

class GetTransfer final : public detail::Transfer {
public:
    GetTransfer(HttpRequest request, std::function<void(HttpResponse)> done)
        : _request(std::move(request)), _done(std::move(done)) {}
    // The easy handle goes first because it still refers to the header list.
    ~GetTransfer() override {
        if (_easy) curl_easy_cleanup(_easy);
        if (_headers) curl_slist_free_all(_headers);
    }

    void Start() {
        _easy = curl_easy_init();
        detail::NetworkThread::ApplyCommonOptions(_easy);
        curl_easy_setopt(_easy, CURLOPT_URL, _request.url.c_str());
        if (_request.method == "POST") {
            curl_easy_setopt(_easy, CURLOPT_POST, 1L);
            // The explicit size lets a body contain zero bytes. curl does not copy POSTFIELDS, so
            // _request.body must stay unchanged until the transfer ends.
            curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_request.body.size()));
            curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, _request.body.data());
        } else {
            curl_easy_setopt(_easy, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errbuf);
        curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &GetTransfer::OnBody);
        curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &GetTransfer::OnHeader);
        curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(_easy, CURLOPT_ACCEPT_ENCODING, "");
        // curl wants whole milliseconds: 1.5 seconds becomes 1500.
        if (_request.timeout_seconds > 0)
            curl_easy_setopt(_easy, CURLOPT_TIMEOUT_MS, static_cast<long>(_request.timeout_seconds * 1000));
        if (_request.connect_timeout_seconds > 0)
            curl_easy_setopt(_easy, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(_request.connect_timeout_seconds * 1000));
        // Lets curl refuse a reply whose announced length is over the limit; OnBody catches those
        // that only turn out too long while arriving.
        curl_easy_setopt(_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_request.max_body_bytes));
        // curl_slist_append copies the text, so the temporary string may go. The list itself is
        // not copied by the handle and lives until the destructor.
        for (auto& [name, value] : _request.headers)
            _headers = curl_slist_append(_headers, (name + ": " + value).c_str());
        if (_headers) curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headers);
        detail::NetworkThread::Add(this);
    }

    void Finished(CURLcode code) override {
        HttpResponse& r = _response;
        // Read before the outcome is judged, so a reply cut off halfway still carries its status
        // beside the error.
        curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &r.status);
        std::string prefix = _request.method + " " + _request.url + " failed: ";
        // Tested before the general case: when OnBody stops a transfer, curl reports a mere write
        // error, and only _too_large tells the real cause.
        if (_too_large || code == CURLE_FILESIZE_EXCEEDED) {
            r.error_kind = HttpError::TooLarge;
            r.error = prefix + "body larger than " + std::to_string(_request.max_body_bytes) + " bytes";
            r.body.clear();
        } else if (code != CURLE_OK) {
            auto cause = detail::DescribeCurlError(code, _errbuf, _request.timeout_seconds);
            r.error_kind = cause.kind;
            r.error = prefix + cause.text;
        } else if (r.status >= 400) {
            r.error_kind = HttpError::HttpStatus;
            r.error = prefix + "HTTP status " + std::to_string(r.status);
        }
        Deliver();
    }

    // The status is not read here and stays 0, while body bytes already received remain in the
    // response.
    void Aborted(const std::string& reason) override {
        _response.error_kind = HttpError::Cancelled;
        _response.error = _request.method + " " + _request.url + " failed: " + reason;
        Deliver();
    }

private:
    void Deliver() {
        // Callback and response are moved out before the object is deleted, so the posted lambda
        // uses nothing of it. The shared pointer keeps the lambda copyable without copying the
        // body.
        auto done = std::move(_done);
        auto response = std::make_shared<HttpResponse>(std::move(_response));
        delete this;
        detail::NetworkThread::PostToMain([done = std::move(done), response] {
            if (done) done(std::move(*response));
        });
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<GetTransfer*>(self_ptr);
        size_t n = size * count;
        if (self->_response.body.size() + n > self->_request.max_body_bytes) {
            self->_too_large = true;
            return 0; // aborts the transfer
        }
        if (self->_response.body.empty()) {
            // A declared length sizes the body once instead of letting it grow by doubling (a 12 MB
            // manifest would otherwise hold 16 MB), with the same unused room past the end that a
            // whole-file read leaves for JSON readers. A length past the limit fails with the bytes.
            curl_off_t declared = -1;
            if (curl_easy_getinfo(self->_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
                declared > 0 && static_cast<uint64_t>(declared) <= self->_request.max_body_bytes)
                self->_response.body.reserve(static_cast<size_t>(declared) + engine::core::kReadSlackBytes);
        }
        self->_response.body.append(data, n);
        return n;
    }

    // curl passes one header line per call, not null-terminated. Lines without a colon, such as
    // the blank one ending the headers, are skipped but still reported as consumed, since any
    // other count would abort the transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<GetTransfer*>(self_ptr);
        size_t n = size * count;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new reply (redirect, 100-continue): only the last one's headers count.
            self->_response.headers.clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            self->_response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return n;
    }

    HttpRequest _request;
    std::function<void(HttpResponse)> _done;
    HttpResponse _response;
    curl_slist* _headers = nullptr;
    char _errbuf[CURL_ERROR_SIZE] = {};
    bool _too_large = false;
};

} // namespace

// A missing header and one with an empty value look the same to the caller.
std::string HttpResponse::Header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (SameName(k, name)) return v;
    return {};
}

// Overwrites whatever method the caller set, so a body in the request is not sent.
void HttpClient::Get(HttpRequest request, std::function<void(HttpResponse)> done) {
    request.method = "GET";
    Send(std::move(request), std::move(done));
}

void HttpClient::Send(HttpRequest request, std::function<void(HttpResponse)> done) {
    // Thrown before the transfer exists, so a bad request reaches the caller directly and done is
    // not called.
    if (request.url.empty()) throw std::invalid_argument("HttpClient::Send: empty URL");
    if (request.method != "GET" && request.method != "POST")
        throw std::invalid_argument("HttpClient::Send: unsupported method " + request.method);
    auto* t = new GetTransfer(std::move(request), std::move(done));
    detail::NetworkThread::Dispatch([t] { t->Start(); });
}

// The callback holds its own copy of the source, so the task can be completed after this function
// has returned. An invalid request throws from here rather than through the task.
core::Task<HttpResponse> HttpClient::Get(HttpRequest request) {
    core::TaskSource<HttpResponse> source;
    auto task = source.GetTask();
    Get(std::move(request), [source](HttpResponse response) mutable { source.SetResult(std::move(response)); });
    return task;
}

core::Task<HttpResponse> HttpClient::Get(std::string url, double timeout_seconds) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout_seconds = timeout_seconds;
    return Get(std::move(request));
}

} // namespace engine::net
