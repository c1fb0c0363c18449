/*
 * Turns a curl result code into an error kind and a readable cause that quotes curl's own detail
 * in parentheses.
 */
#include "engine/net/detail/HttpError.h"

#include <cstdio>

namespace engine::net::detail {

ErrorCause DescribeCurlError(CURLcode code, const char* errbuf, double timeout_seconds) {
    // The handle's error buffer may be null or still empty; curl's generic text for the code then
    // fills in.
    std::string detail = (errbuf && *errbuf) ? errbuf : curl_easy_strerror(code);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return {HttpError::Unreachable, "unreachable (" + detail + ")"};
    case CURLE_OPERATION_TIMEDOUT: {
        // Curl uses this one code for the overall time limit and for the low-speed abort, so only
        // the text tells them apart. A limit of 30 gives "timed out after 30 s".
        if (timeout_seconds > 0 && detail.find("Operation too slow") == std::string::npos) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "timed out after %g s", timeout_seconds);
            return {HttpError::Timeout, std::string(buf) + " (" + detail + ")"};
        }
        return {HttpError::Timeout, "timed out, transfer stalled (" + detail + ")"};
    }
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return {HttpError::Transfer, "connection reset (" + detail + ")"};
    case CURLE_GOT_NOTHING:
        return {HttpError::Transfer, "connection closed without a reply (" + detail + ")"};
    case CURLE_PARTIAL_FILE:
        return {HttpError::Transfer, "truncated body (" + detail + ")"};
    default:
        return {HttpError::Transfer, "transfer error (" + detail + ")"};
    }
}

} // namespace engine::net::detail
