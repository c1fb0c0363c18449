#pragma once
// An awaitable disk job for task coroutines (engine::core::Task):
//
//   auto read = co_await RunOnIo(context, priority, [path] { return ReadSomething(path); });
//
// runs the job on the package context's disk worker and resumes the awaiting
// coroutine on the main thread with what the job returned. When the manager
// shuts down before the hand-back arrives, the job (or its hand-back) is
// dropped and the waiting coroutine is destroyed where it waits: its locals
// are released and nothing after the co_await runs, just as a dropped
// callback would never have been called.
//
// The job runs on another thread: it must capture copies, never the package.
// Name the job, then await it moved (`auto job = RunOnIo(...); auto r = co_await std::move(job);`):
// g++ 12 destroys some temporaries of a co_await expression twice (a lambda
// that captures by value is one of them), and it copies an awaiter named by an
// lvalue, which a job is too heavy for (and cannot be, for a move-only result).

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/assets/PackageContext.h"

namespace engine::assets::detail {

// Owns a suspended coroutine until it is resumed; destroys it if it never is.
class PendingResume {
public:
    explicit PendingResume(std::coroutine_handle<> handle) : _handle(handle) {}
    PendingResume(const PendingResume&) = delete;
    PendingResume& operator=(const PendingResume&) = delete;
    ~PendingResume() {
        if (_handle) _handle.destroy();
    }
    void Resume() { std::exchange(_handle, {}).resume(); }

private:
    std::coroutine_handle<> _handle;
};

template <class T>
class [[nodiscard]] IoJob {
    static_assert(!std::is_void_v<T> && !std::is_reference_v<T>, "an IoJob hands back a value");

public:
    IoJob(PackageContext& context, int priority, std::function<T()> job)
        : _context(&context), _priority(priority), _job(std::move(job)) {}
    IoJob(IoJob&&) = default;
    IoJob(const IoJob&) = delete;
    IoJob& operator=(const IoJob&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The result slot lives in the suspended coroutine's frame; the main
        // thread reads it only after the hand-back, which the post orders.
        std::optional<T>* slot = &_result;
        PackageContext* context = _context;
        auto pending = std::make_shared<PendingResume>(handle);
        _context->SubmitIo(_priority, [context, slot, job = std::move(_job), pending = std::move(pending)]() mutable {
            slot->emplace(job());
            context->PostToMain([pending = std::move(pending)] { pending->Resume(); });
        });
    }
    T await_resume() { return std::move(*_result); }

private:
    PackageContext* _context;
    int _priority;
    std::function<T()> _job;
    std::optional<T> _result;
};

// Deduces the job's result type.
template <class F>
auto RunOnIo(PackageContext& context, int priority, F job) {
    using T = std::invoke_result_t<F&>;
    return IoJob<T>(context, priority, std::function<T()>(std::move(job)));
}

} // namespace engine::assets::detail
