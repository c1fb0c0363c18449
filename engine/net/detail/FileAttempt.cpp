#include "engine/net/detail/FileAttempt.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Sha256.h"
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
    if (_spill_fd >= 0) ::close(_spill_fd);
    _batch.SetFlowing(this, false);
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
    if (_in_memory) {
        if (_spill_fd < 0 && !_spill_failed && !_body.empty() && now - _fill_since >= kFlushAfter) Spill();
        return;
    }
    if (!_fill.empty() && now - _fill_since >= kFlushAfter && _sink->Idle()) PushFill();
}

// A small file with no temp file to take up is kept in memory and lands in
// one go on a lander, with others: no temp name at all where the file system
// has anonymous files. Whether there is a temp file is known without a look
// while the temp folder was empty. Everything else is opened on a disk
// worker: re-hashing a long temp file must not hold up the transfers.
void FileAttempt::Prepare(std::function<void(std::string)> failed) {
    const DownloadJob& job = Job();
    if (job.expected_size >= 0 && job.expected_size <= static_cast<int64_t>(kInMemoryMax)) {
        struct stat st {};
        if (!_batch.MayHaveTemp(job.temp_path, _index) ||
            (::stat(job.temp_path.c_str(), &st) != 0 && errno == ENOENT)) {
            _in_memory = true;
            _body.reserve(static_cast<size_t>(job.expected_size));
            Launch();
            return;
        }
    }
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
    // Handles are reused: each attempt sets its own deadline (0 lifts it).
    const double deadline = Job().timeout_seconds > 0 ? Job().timeout_seconds : _batch.Options().timeout_seconds;
    curl_easy_setopt(_easy, CURLOPT_TIMEOUT_MS, deadline > 0 ? static_cast<long>(deadline * 1000) : 0L);
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errbuf);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &FileAttempt::BodyThunk);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &FileAttempt::HeaderThunk);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_easy, CURLOPT_RANGE, _offset > 0 ? (std::to_string(_offset) + "-").c_str() : nullptr);
    if (_sink) _sink->on_room = [this] { Resume(); };
    _batch.SetFlowing(this, true);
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
                Fail("cannot truncate temp file " + job.temp_path + ": " + ErrnoText(errno), true, true);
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
    if (!_in_memory && _sink->WriteFailed()) return Fail("cannot write " + job.temp_path, true, true); // the sink names the cause
    if (job.expected_size >= 0 && _offset + _written + static_cast<int64_t>(n) > job.expected_size)
        return Fail("size mismatch: more than the expected " + std::to_string(job.expected_size) + " bytes", true);
    if (_in_memory) {
        if (_body.empty()) _fill_since = _batch.Now();
        _body.append(data, n);
        if (_spill_fd >= 0) {
            if (!WriteAll(_spill_fd, data, n)) {
                int err = errno;
                return Fail(IsDiskFull(err) ? "disk full writing " + job.temp_path
                                            : "cannot write " + job.temp_path + ": " + ErrnoText(err),
                            true, true);
            }
        } else if (!_spill_failed && _batch.Now() - _fill_since >= kFlushAfter) {
            Spill();
        }
        _written += static_cast<int64_t>(n);
        _counted += static_cast<int64_t>(n);
        _batch.AddRunning(static_cast<int64_t>(n));
        return n;
    }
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
    _batch.SetFlowing(this, false);
    if (_in_memory) return CloseInMemory(mode, std::move(cause));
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

// The end of an attempt kept in memory: verified and written in one go by a
// lander, or what arrived kept in the temp file for a resume. Reported like a
// sink's close, from a later command, so that the caller up the stack is done
// with this attempt before the batch drops it.
void FileAttempt::CloseInMemory(CloseRequest::Mode mode, std::string cause) {
    if (mode == CloseRequest::Mode::Verify) {
        _body_bytes = static_cast<int64_t>(_body.size());
        return _batch.Land(_index, this, _body_bytes);
    }
    _batch.AttemptStopped(_index);
    std::vector<ClosedAttempt> result;
    result.push_back(FinishInMemory(mode, std::move(cause)));
    _batch.Closed(std::move(result));
}

// Any thread, once: the attempt is closing and nothing else touches it until
// the batch has the result.
ClosedAttempt FileAttempt::FinishInMemory(CloseRequest::Mode mode, std::string cause) {
    const DownloadJob& job = Job();
    CloseResult r;
    if (mode == CloseRequest::Mode::Verify) r = LandFromMemory();
    else if (mode == CloseRequest::Mode::Keep && !_body.empty()) r = KeepForResume();
    if (_spill_fd >= 0) {
        // Not landed: a hash mismatch or a discarded attempt takes its temp file along.
        ::close(std::exchange(_spill_fd, -1));
        if (!r.landed && mode != CloseRequest::Mode::Keep) ::unlink(job.temp_path.c_str());
    }
    std::string().swap(_body);
    if (r.cause.empty()) r.cause = std::move(cause);
    r.fatal = r.fatal || _fatal;
    std::string error = r.landed || r.cause.empty() ? std::string() : job.file_name + ": " + r.cause + " (" + _url + ")";
    return {_index, std::move(r), std::move(error)};
}

namespace {

// Writes `bytes` to `path` (created or emptied) and closes it; "" or the cause.
std::string WriteNamed(const std::string& path, std::string_view bytes, bool& fatal) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fatal = true;
        return "cannot create " + path + ": " + ErrnoText(errno);
    }
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        fatal = true;
        return IsDiskFull(err) ? "disk full writing " + path : "cannot write " + path + ": " + ErrnoText(err);
    }
    ::close(fd);
    return {};
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// A slow small file: what arrived goes to its temp file, and so does each
// later piece as it comes, so a kill loses no more than on the streaming path.
void FileAttempt::Spill() {
    const DownloadJob& job = Job();
    int fd = ::open(job.temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0 && WriteAll(fd, _body.data(), _body.size())) {
        _spill_fd = fd;
        return;
    }
    // Kept in memory instead; the landing reports a disk that cannot take the file.
    if (fd >= 0) ::close(fd);
    ::unlink(job.temp_path.c_str());
    _spill_failed = true;
}

CloseResult FileAttempt::LandFromMemory() {
    const DownloadJob& job = Job();
    CloseResult r;
    if (job.expected_size >= 0 && static_cast<int64_t>(_body.size()) != job.expected_size) {
        r.cause = "truncated body: got " + std::to_string(_body.size()) + " of " + std::to_string(job.expected_size) +
                  " bytes";
        return r;
    }
    if (!job.expected_sha256.empty()) {
        std::string digest = engine::core::Sha256Hex(_body);
        if (!engine::core::Sha256::SameDigest(digest, job.expected_sha256)) {
            r.cause = "hash mismatch: expected SHA-256 " + job.expected_sha256 + ", got " + digest;
            return r;
        }
    }
    if (_spill_fd >= 0) {
        ::close(std::exchange(_spill_fd, -1));
        if (::rename(job.temp_path.c_str(), job.final_path.c_str()) == 0) {
            r.landed = true;
        } else {
            r.cause = "cannot move " + job.temp_path + " to " + job.final_path + ": " + ErrnoText(errno);
            r.fatal = true;
            ::unlink(job.temp_path.c_str());
        }
        return r;
    }
    // An anonymous file in the final folder, named only once it is whole:
    // no temp name to create, rename or clean up after a kill.
    int fd = ::open(ParentOf(job.final_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        bool written = WriteAll(fd, _body.data(), _body.size());
        int err = errno;
        if (written) {
            // By the descriptor where the kernel lets its opener do that, else through /proc.
            bool linked = ::linkat(fd, "", AT_FDCWD, job.final_path.c_str(), AT_EMPTY_PATH) == 0;
            if (!linked && errno != EEXIST) {
                char proc[40];
                std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
                linked = ::linkat(AT_FDCWD, proc, AT_FDCWD, job.final_path.c_str(), AT_SYMLINK_FOLLOW) == 0;
            }
            ::close(fd);
            if (linked) {
                r.landed = true;
                return r;
            }
            // Taken (a cached file is replaced) or no /proc: through the temp name below.
        } else {
            ::close(fd);
            if (IsDiskFull(err)) {
                r.write_failed = r.fatal = true;
                r.cause = "disk full writing " + job.final_path;
                return r;
            }
        }
    }
    r.cause = WriteNamed(job.temp_path, _body, r.fatal);
    if (!r.cause.empty()) {
        r.write_failed = true;
        return r;
    }
    if (::rename(job.temp_path.c_str(), job.final_path.c_str()) == 0) {
        r.landed = true;
    } else {
        r.cause = "cannot move " + job.temp_path + " to " + job.final_path + ": " + ErrnoText(errno);
        r.fatal = true;
        ::unlink(job.temp_path.c_str());
    }
    return r;
}

CloseResult FileAttempt::KeepForResume() {
    CloseResult r;
    if (_spill_fd >= 0) return r; // already there, every byte
    r.cause = WriteNamed(Job().temp_path, _body, r.fatal);
    r.write_failed = !r.cause.empty();
    return r;
}

} // namespace engine::net::detail
