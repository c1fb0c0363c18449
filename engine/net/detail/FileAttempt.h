#pragma once
// Internal to engine/net: one attempt at one file of a batch. A curl transfer
// whose body goes, in chunks, to a FileSink that hashes and writes it on a
// disk worker; it resumes what an earlier run left in the temp file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "engine/net/detail/NetworkThread.h"
#include "engine/net/detail/Batch.h"
#include "engine/net/detail/FileSink.h"

namespace engine::net::detail {

// Files up to this size with no temp file left to resume are received into
// memory, then hashed and written in one go by a lander (Batch::Land).
constexpr std::size_t kInMemoryMax = kChunk;

class FileAttempt final : public Transfer {
public:
    FileAttempt(Batch& batch, std::size_t index, std::string url)
        : _batch(batch), _index(index), _job(&batch.Job(index)), _url(std::move(url)) {}
    ~FileAttempt() override;

    // Opens the temp file on a disk worker and takes up what an earlier run
    // left there, then starts the transfer (or lands a temp file that is
    // already complete). `failed` runs instead when the file cannot be used.
    void Prepare(std::function<void(std::string)> failed);
    // Ends the transfer (cancel): what arrived is kept in the temp file for a resume.
    void Detach();
    // Bytes wait for a full chunk at most a few milliseconds: on a slow link
    // what arrived is soon on disk, where it survives a kill for the resume.
    void FlushIfOld(Clock::time_point now);
    void ForgetCounted() {
        _batch.AddRunning(-_counted);
        _counted = 0;
    }

    // A lander (any thread), once the transfer handed over its whole body:
    // verifies it and moves it into place.
    ClosedAttempt LandInMemory() { return FinishInMemory(CloseRequest::Mode::Verify, {}); }
    // The size of the body it handed to land (kept after the landing freed it).
    int64_t BodyBytes() const { return _body_bytes; }

    void Finished(CURLcode code) override;
    void Aborted(const std::string&) override {}

private:
    // Disk workers read it too: never through the batch's table, which the network thread changes.
    const DownloadJob& Job() const { return *_job; }
    // Marks the attempt failed from inside a callback; curl then ends it.
    std::size_t Fail(std::string text, bool discard_temp, bool fatal = false) {
        _fail = std::move(text);
        _discard = _discard || discard_temp;
        _fatal = _fatal || fatal;
        return 0;
    }
    std::size_t OnBody(const char* data, std::size_t n);
    bool CheckReply();
    void GiveBackEasy(bool reusable) {
        if (!_easy) return;
        _batch.GiveEasy(_easy, reusable && !_paused);
        _easy = nullptr;
    }
    void Resume() {
        if (!_paused || !_easy) return;
        _paused = false;
        curl_easy_pause(_easy, CURLPAUSE_CONT);
    }
    void Close(CloseRequest::Mode mode, std::string cause);
    void CloseInMemory(CloseRequest::Mode mode, std::string cause);
    ClosedAttempt FinishInMemory(CloseRequest::Mode mode, std::string cause);
    CloseResult LandFromMemory();
    CloseResult KeepForResume();
    void Spill();
    void PushFill() {
        _sink->Push(std::move(_fill));
        _fill = {};
    }

    static std::size_t BodyThunk(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<FileAttempt*>(self)->OnBody(data, size * count);
    }
    static std::size_t HeaderThunk(char* data, std::size_t size, std::size_t count, void* self_ptr);

    void Launch();

    Batch& _batch;
    std::size_t _index;
    const DownloadJob* _job;
    std::string _url;
    bool _preparing = false;
    bool _detach_when_prepared = false;
    std::shared_ptr<FileSink> _sink; // none while the body is kept in memory
    bool _in_memory = false;
    std::string _body;               // the body so far, when kept in memory
    int64_t _body_bytes = 0;         // its size when handed to land
    int _spill_fd = -1;              // its temp file, once it came too slowly to wait in memory
    bool _spill_failed = false;
    std::vector<char> _fill; // chunk being filled
    Clock::time_point _fill_since;
    bool _closed = false;
    bool _paused = false;
    int64_t _offset = 0;  // bytes in the temp file before this attempt's body
    int64_t _written = 0; // body bytes taken by this attempt
    int64_t _counted = 0; // bytes this attempt added to the batch's running count
    bool _reply_checked = false;
    std::string _content_range;
    std::string _fail;
    bool _discard = false;
    bool _fatal = false;
    char _errbuf[CURL_ERROR_SIZE] = {};
};

} // namespace engine::net::detail
