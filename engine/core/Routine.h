#pragma once
// Routines: resumable per-frame procedures that run on a component. A routine
// is a coroutine returning Routine; it yields wait objects:
//
//   Routine Blink(Image* img) {
//       co_await NextFrame{};
//       co_await WaitForSeconds{0.5f};          // game time
//       co_await WaitUntil{[&] { return ready; }};
//       co_await some_operation;                 // anything with IsDone()
//       int v = co_await some_task;              // a Task<int>: its result
//       co_await Child();                        // another Routine, run to its end
//   }
//   component->StartRoutine(Blink(img));
//
// The scheduler resumes routines once per frame after the updates, when their
// wait is over (also when another routine ended it earlier in the same pass). A routine ends when it returns, when it is stopped, or when its
// component is destroyed. An exception escaping a routine is logged as an
// error and ends that routine only.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Task.h"

namespace engine::core {

class Component;

struct NextFrame {};
struct WaitForSeconds { float seconds; };
struct WaitForSecondsRealtime { float seconds; };
struct WaitUntil { std::function<bool()> condition; };
struct WaitWhile { std::function<bool()> condition; };

struct RoutineHandle {
    uint64_t id = 0;
    constexpr explicit operator bool() const { return id != 0; }
    constexpr bool operator==(const RoutineHandle&) const = default;
};

namespace detail {
int64_t CurrentFrame();
double CurrentGameTime();
double CurrentRealtime();
} // namespace detail

class Routine {
public:
    struct promise_type {
        // Polled by the scheduler; null means "ready".
        std::function<bool()> ready;
        // A nested routine this one waits for (owned by the scheduler entry).
        std::coroutine_handle<promise_type> child;
        std::coroutine_handle<promise_type> parent;
        std::exception_ptr error;
        std::exception_ptr child_error; // set when an awaited child routine threw
        bool finished = false;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            finished = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        template <class A>
        auto await_transform(A&& a);
    };

    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    ~Routine() { Reset(); }

    bool IsValid() const { return static_cast<bool>(_h); }
    // Gives up ownership of the coroutine frame (the scheduler takes it).
    Handle Release() { return std::exchange(_h, {}); }

    // A routine awaited from another routine runs as its child, at once up to
    // its first wait; its error is rethrown in the parent.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Handle parent);
    void await_resume();

private:
    explicit Routine(Handle h) : _h(h) {}
    void Reset();
    Handle _h;
    Handle _parent;
    std::exception_ptr _error;
};

// Suspends when the predicate says "not yet"; the scheduler polls it each frame.
struct PolledAwaiter {
    std::function<bool()> ready;
    bool await_ready() const { return ready(); }
    void await_suspend(Routine::Handle h) { h.promise().ready = ready; }
    void await_resume() const {}
};

template <class A>
auto Routine::promise_type::await_transform(A&& a) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, NextFrame>) {
        int64_t frame = detail::CurrentFrame();
        return PolledAwaiter{[frame] { return detail::CurrentFrame() > frame; }, };
    } else if constexpr (std::is_same_v<D, WaitForSeconds>) {
        double until = detail::CurrentGameTime() + a.seconds;
        return PolledAwaiter{[until] { return detail::CurrentGameTime() >= until; }};
    } else if constexpr (std::is_same_v<D, WaitForSecondsRealtime>) {
        double until = detail::CurrentRealtime() + a.seconds;
        return PolledAwaiter{[until] { return detail::CurrentRealtime() >= until; }};
    } else if constexpr (std::is_same_v<D, WaitUntil>) {
        return PolledAwaiter{a.condition};
    } else if constexpr (std::is_same_v<D, WaitWhile>) {
        auto c = a.condition;
        return PolledAwaiter{[c] { return !c(); }};
    } else if constexpr (std::is_same_v<D, Routine>) {
        return std::forward<A>(a);
    } else if constexpr (requires { a.AwaitResult(); }) {
        // Tasks: resume with their result once done. The task's completion
        // marks the wait over; the scheduler resumes the routine on its next pass.
        struct Awaiter {
            D op;
            bool await_ready() const { return op.IsDone(); }
            void await_suspend(Handle h) {
                auto over = std::make_shared<bool>(false);
                op.OnCompleted([over] { *over = true; });
                h.promise().ready = [over] { return *over; };
            }
            decltype(auto) await_resume() { return op.AwaitResult(); }
        };
        return Awaiter{std::forward<A>(a)};
    } else {
        static_assert(requires { a.IsDone(); }, "co_await in a Routine needs a wait object, a Task, a Routine or an object with IsDone()");
        // Operations are owned by the caller and outlive the wait.
        auto* op = &a;
        return PolledAwaiter{[op] { return op->IsDone(); }};
    }
}

// Runs routines for their owner components.
class RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();

    RoutineHandle Start(Component* owner, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(const Component* owner);
    void StopEverything();
    bool IsRunning(RoutineHandle handle) const;
    std::size_t Count() const;
    // Resumes every routine whose wait is over; drops those of destroyed owners.
    void Tick();

private:
    struct Entry;
    bool Advance(Entry& e); // false when the routine has ended
    bool Advance(Entry& e, bool& resumed); // `resumed`: it ran (was not still waiting)
    static bool WaitOver(const Entry& e); // it waits on something that is over now
    void Collect();
    std::vector<std::unique_ptr<Entry>> _entries;
    uint64_t _next_id = 1;
    uint64_t _tick = 0;
    int _depth = 0; // routines being resumed right now
};

} // namespace engine::core
