#pragma once
// Awaitable tasks. A Task<T> is a shared handle to one result that arrives
// later on the main thread. Task coroutines start at once (eagerly) and run
// until their first wait; awaiting a task that is already complete does not
// suspend. Continuations run on the main thread when the result is set.
//
//   Task<int> Answer() { co_return 42; }
//   Task<void> Caller() { int v = co_await Answer(); ... }
//
// A coroutine task whose Task object is dropped keeps running to its end (fire
// and forget). An error nobody observed is written to the engine log when the
// last handle goes.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Completion.h"

namespace engine::core {

// Anything with IsDone() and OnCompleted(fn) can be awaited by tasks and routines.
template <class A>
concept CompletionAwaitable = requires(A& a, std::function<void()> fn) {
    { a.IsDone() } -> std::convertible_to<bool>;
    a.OnCompleted(std::move(fn));
};

namespace detail {

void ReportUnobservedTaskError(const std::exception_ptr& error);

struct TaskStateBase {
    std::exception_ptr error;
    Completion completion;
    mutable bool observed = false;

    TaskStateBase() = default;
    TaskStateBase(const TaskStateBase&) = delete;
    ~TaskStateBase() {
        if (error && !observed) ReportUnobservedTaskError(error);
    }
    bool Done() const { return completion.IsDone(); }
    void Finish() { completion.Complete(); }
    void AddContinuation(std::function<void()> fn) { completion.Add(std::move(fn)); }
    void RethrowIfFailed() const {
        observed = true;
        if (error) std::rethrow_exception(error);
    }
};

template <class T>
struct TaskState : TaskStateBase {
    std::optional<T> value;
};
template <>
struct TaskState<void> : TaskStateBase {};

} // namespace detail

template <class T>
class TaskSource;

template <class T = void>
class Task {
public:
    using value_type = T;
    struct promise_type;

    Task() = default;

    bool IsValid() const { return static_cast<bool>(_state); }
    bool IsDone() const { return _state && _state->Done(); }
    bool IsFaulted() const { return _state && _state->Done() && _state->error; }
    bool IsSucceeded() const { return IsDone() && !_state->error; }
    std::exception_ptr Error() const {
        if (!_state) return {};
        _state->observed = true;
        return _state->error;
    }
    // Text of the error, or empty.
    std::string ErrorText() const;
    // The result; rethrows the task's error. Calling before IsDone() is a programming error.
    decltype(auto) Result() const {
        if (!IsDone()) throw std::logic_error("Task::Result read before the task completed");
        _state->RethrowIfFailed();
        if constexpr (!std::is_void_v<T>) return static_cast<T&>(*_state->value);
    }
    // Runs `fn` once the task completes; at once when it already has.
    void OnCompleted(std::function<void()> fn) const {
        if (!_state) throw std::logic_error("Task::OnCompleted on an empty task");
        _state->AddContinuation(std::move(fn));
    }

    template <class U = T>
    static Task FromResult(U&& value) requires(!std::is_void_v<T>) {
        Task t(std::make_shared<detail::TaskState<T>>());
        t._state->value.emplace(std::forward<U>(value));
        t._state->Finish();
        return t;
    }
    static Task Completed() requires(std::is_void_v<T>) {
        Task t(std::make_shared<detail::TaskState<T>>());
        t._state->Finish();
        return t;
    }
    static Task FromError(std::exception_ptr error) {
        Task t(std::make_shared<detail::TaskState<T>>());
        t._state->error = std::move(error);
        t._state->Finish();
        return t;
    }

    decltype(auto) AwaitResult() const { return Result(); }

    // co_await support inside task coroutines (routines poll IsDone instead).
    bool await_ready() const noexcept { return IsDone(); }
    void await_suspend(std::coroutine_handle<> h) const { _state->AddContinuation([h] { h.resume(); }); }
    decltype(auto) await_resume() const { return Result(); }

private:
    template <class>
    friend class TaskSource;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::TaskState<T>> _state;

public:
    struct FinalAwaiter {
        std::shared_ptr<detail::TaskState<T>> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept {
            auto keep = std::move(state);
            h.destroy(); // the frame is done; free it before continuations run
            keep->Finish();
        }
        void await_resume() const noexcept {}
    };

    struct PromiseBase {
        std::shared_ptr<detail::TaskState<T>> state = std::make_shared<detail::TaskState<T>>();
        std::suspend_never initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return FinalAwaiter{state}; }
        void unhandled_exception() { state->error = std::current_exception(); }

        // Any completion-awaitable (operations, tasks) is awaited through its callback.
        template <class A>
        decltype(auto) await_transform(A&& a) {
            if constexpr (requires { a.await_ready(); }) {
                return std::forward<A>(a);
            } else {
                static_assert(CompletionAwaitable<std::remove_reference_t<A>>,
                              "co_await in a Task needs an awaitable or an object with IsDone() and OnCompleted()");
                struct Awaiter {
                    std::remove_reference_t<A>& op;
                    bool await_ready() const { return op.IsDone(); }
                    void await_suspend(std::coroutine_handle<> h) { op.OnCompleted([h] { h.resume(); }); }
                    void await_resume() const {}
                };
                return Awaiter{a};
            }
        }
    };
};

template <class T>
struct Task<T>::promise_type : Task<T>::PromiseBase {
    Task get_return_object() { return Task(this->state); }
    template <class U>
    void return_value(U&& v) { this->state->value.emplace(std::forward<U>(v)); }
};

template <>
struct Task<void>::promise_type : Task<void>::PromiseBase {
    Task get_return_object() { return Task(this->state); }
    void return_void() {}
};

template <class T>
std::string Task<T>::ErrorText() const {
    auto e = Error();
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

// The producer side of a task, for results made by callbacks rather than coroutines.
template <class T = void>
class TaskSource {
public:
    TaskSource() : _state(std::make_shared<detail::TaskState<T>>()) {}
    Task<T> GetTask() const { return Task<T>(_state); }
    bool IsDone() const { return _state->Done(); }

    template <class U = T>
    void SetResult(U&& value) requires(!std::is_void_v<T>) {
        Check();
        _state->value.emplace(std::forward<U>(value));
        _state->Finish();
    }
    void SetResult() requires(std::is_void_v<T>) {
        Check();
        _state->Finish();
    }
    void SetException(std::exception_ptr error) {
        Check();
        _state->error = std::move(error);
        _state->Finish();
    }

private:
    void Check() const {
        if (_state->Done()) throw std::logic_error("TaskSource completed twice");
    }
    std::shared_ptr<detail::TaskState<T>> _state;
};

} // namespace engine::core
