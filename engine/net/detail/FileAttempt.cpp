#include "engine/net/detail/FileAttempt.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

#include <unistd.h>

#include "engine/net/detail/HttpError.h"
#include "engine/net/detail/FileIo.h"
#include "engine/net/detail/Resume.h"

namespace engine::net::detail {
namespace {

// Longest time received bytes wait in memory for the rest of their chunk
// (while the file's worker is idle).
constexpr auto kFlushAfter = std::chrono::milliseconds(10);

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

} // namespace

FileAttempt::~FileAttempt() {
    if (_easy) _batch.GiveEasy(_easy, false);
    if (_sink) _sink->on_room = nullptr;
}

void FileAttempt::Detach() {
    if (_preparing) {
        _detach_when_prepared = true;
        return;
    }
    NetworkThread::Remove(this);
    GiveBackEasy(false);
    _batch.AddRunning(-_counted);
    _counted = 0;
    Close(CloseRequest::Mode::Keep, {});
}

void FileAttempt::FlushIfOld(Clock::time_point now) {
    if (!_fill.empty() && now - _fill_since >= kFlushAfter && _sink->Idle()) PushFill();
}

// File creation runs on a disk worker too: in a busy cache directory it waits
// for the directory lock that the workers' renames hold, and the network
// thread must not.
void FileAttempt::Prepare(std::function<void(std::string)> failed) {
    _preparing = true;
    NetworkThread::RunOnDiskWorker([this, pool = _batch.Pool(), failed = std::move(failed)]() mutable {
        auto prepared = std::make_shared<ResumePoint>(OpenForResume(Job(), pool));
        NetworkThread::Dispatch([this, prepared, failed = std::move(failed)] {
            _preparing = false;
            if (!prepared->error.empty()) return failed(prepared->error);
            _sink = std::move(prepared->sink);
            _offset = prepared->offset;
            if (prepared->complete) return Close(CloseRequest::Mode::Verify, {});
            _counted = _offset;
            _batch.AddRunning(_offset);
            if (_detach_when_prepared) return Detach();
            Launch();
        });
    });
}

void FileAttempt::Launch() {
    _easy = _batch.TakeEasy();
    curl_easy_setopt(_easy, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errbuf);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &FileAttempt::BodyThunk);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &FileAttempt::HeaderThunk);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_easy, CURLOPT_RANGE, _offset > 0 ? (std::to_string(_offset) + "-").c_str() : nullptr);
    _sink->on_room = [this] { Resume(); };
    NetworkThread::Add(this);
}

size_t FileAttempt::HeaderThunk(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<FileAttempt*>(self_ptr);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) self->_content_range.clear();
    else if (StartsWithNoCase(line, "content-range:")) {
        auto v = line.substr(14);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        self->_content_range = std::string(v);
    }
    return n;
}

// Decides from the status line and headers whether the body may be written.
bool FileAttempt::CheckReply() {
    _reply_checked = true;
    const DownloadJob& job = Job();
    long status = 0;
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        // 416: the server's file is shorter than our temp file; start over next time.
        Fail("HTTP status " + std::to_string(status), status == 416);
        return false;
    }
    if (status < 200 || status >= 300) {
        Fail("unexpected HTTP status " + std::to_string(status), false);
        return false;
    }
    if (_offset > 0) {
        if (status == 206) {
            long long start = -1;
            if (std::sscanf(_content_range.c_str(), "bytes %lld-", &start) != 1 || start != _offset) {
                Fail("bad Content-Range '" + _content_range + "' for a resume at byte " + std::to_string(_offset),
                     true);
                return false;
            }
        } else {
            // The server ignored the Range request: the body is the whole file.
            // No chunk has gone to the sink yet, so the descriptor is still ours.
            if (::ftruncate(_sink->Fd(), 0) != 0 || ::lseek(_sink->Fd(), 0, SEEK_SET) != 0) {
                Fail("cannot truncate temp file " + job.temp_path.string() + ": " + ErrnoText(errno), true, true);
                return false;
            }
            _batch.AddRunning(-_counted);
            _counted = 0;
            _offset = 0;
            _sink->Hash().Reset();
        }
    }
    curl_off_t length = -1;
    curl_easy_getinfo(_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && job.expected_size >= 0 && _offset + length != job.expected_size) {
        Fail("size mismatch: expected " + std::to_string(job.expected_size) + " bytes, server sends " +
                 std::to_string(_offset + length),
             true);
        return false;
    }
    return true;
}

size_t FileAttempt::OnBody(const char* data, size_t n) {
    if (!_reply_checked && !CheckReply()) return 0;
    const DownloadJob& job = Job();
    if (_sink->WriteFailed()) return Fail("cannot write " + job.temp_path.string(), true, true); // the sink names the cause
    if (job.expected_size >= 0 && _offset + _written + static_cast<int64_t>(n) > job.expected_size)
        return Fail("size mismatch: more than the expected " + std::to_string(job.expected_size) + " bytes", true);
    // Every byte taken in ends up queued for the workers, so room is checked
    // before taking any: a full chunk pushed below must not overrun the bound.
    if (!_sink->HasRoom()) {
        _paused = true; // curl hands the same bytes again after the resume
        return CURL_WRITEFUNC_PAUSE;
    }
    if (_fill.size() + n > kChunk && !_fill.empty()) {
        _sink->Push(std::move(_fill));
        _fill = {};
    }
    if (_fill.capacity() == 0) _fill = _batch.Pool()->Take();
    if (_fill.empty()) _fill_since = _batch.Now();
    _fill.insert(_fill.end(), data, data + n);
    if (_fill.size() >= kChunk) PushFill();
    else FlushIfOld(_batch.Now());
    _written += static_cast<int64_t>(n);
    _counted += static_cast<int64_t>(n);
    _batch.AddRunning(static_cast<int64_t>(n));
    return n;
}

void FileAttempt::Close(CloseRequest::Mode mode, std::string cause) {
    if (_closed) return;
    _closed = true;
    if (!_fill.empty() && mode != CloseRequest::Mode::Discard) _sink->Push(std::move(_fill));
    else if (_fill.capacity() > 0) _batch.Pool()->Give(std::move(_fill));
    _fill = {};
    const DownloadJob& job = Job();
    CloseRequest request{mode, job.file_name, job.expected_size, job.expected_sha256, job.temp_path, job.final_path};
    _batch.AttemptStopped(_index);
    // The batch outlives its attempts' closes: it waits for them before it finishes.
    _sink->Close(std::move(request), [batch = &_batch, index = _index, cause = std::move(cause), url = _url,
                                      name = job.file_name, fatal = _fatal](CloseResult r) mutable {
        if (r.cause.empty()) r.cause = cause;
        r.fatal = r.fatal || fatal;
        std::string error = r.landed || r.cause.empty() ? std::string() : name + ": " + r.cause + " (" + url + ")";
        batch->AttemptClosed(index, r, std::move(error));
    });
}

void FileAttempt::Finished(CURLcode code) {
    const DownloadJob& job = Job();
    std::string cause;
    if (!_fail.empty()) {
        cause = _fail;
    } else if (code != CURLE_OK) {
        cause = DescribeCurlError(code, _errbuf, _batch.Options().timeout_seconds).text;
    } else if (!_reply_checked && !CheckReply()) {
        cause = _fail; // empty body with an error status
    } else if (int64_t total = _offset + _written; job.expected_size >= 0 && total != job.expected_size) {
        cause = "truncated body: got " + std::to_string(total) + " of " + std::to_string(job.expected_size) + " bytes";
    }
    GiveBackEasy(code == CURLE_OK);
    if (cause.empty()) {
        Close(CloseRequest::Mode::Verify, {});
        return;
    }
    _batch.AddRunning(-_counted);
    _counted = 0;
    Close(_discard ? CloseRequest::Mode::Discard : CloseRequest::Mode::Keep, std::move(cause));
}

} // namespace engine::net::detail
