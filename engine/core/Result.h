#pragma once
// The one error form for I/O and content errors: a value that holds either the
// result or an Error naming what failed and why ("cannot read a/b.json: No such
// file or directory"). Programming errors are not Results: they throw.
//
//   Result<std::string> ReadText(const std::string& path);
//   auto text = ReadText(path);
//   if (!text) return text.error();          // pass the failure up unchanged
//   Use(*text);
//
// Reading the value of a failed Result, or the error of a successful one, is a
// programming error (std::logic_error), never undefined behaviour.

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace engine::core {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}

    // The same error with `context` in front: "reading X: <message>".
    [[nodiscard]] Error WithContext(const std::string& context) const { return Error(context + ": " + message); }
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is ambiguous");

public:
    using value_type = T;

    Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : _state(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const noexcept { return _state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(Checked()); }
    const T& value() const& { return std::get<0>(Checked()); }
    T&& value() && { return std::get<0>(std::move(Checked())); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(_state) : static_cast<T>(std::forward<U>(fallback));
    }

    const Error& error() const {
        if (ok()) throw std::logic_error("Result::error() of a successful result");
        return std::get<1>(_state);
    }

private:
    auto& Checked() {
        if (!ok()) throw std::logic_error("Result::value() of a failed result: " + std::get<1>(_state).message);
        return _state;
    }
    const auto& Checked() const {
        if (!ok()) throw std::logic_error("Result::value() of a failed result: " + std::get<1>(_state).message);
        return _state;
    }

    std::variant<T, Error> _state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : _error(std::move(error)) {}

    [[nodiscard]] bool ok() const noexcept { return !_error.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    const Error& error() const {
        if (ok()) throw std::logic_error("Result::error() of a successful result");
        return *_error;
    }

private:
    std::optional<Error> _error;
};

// `return Ok();` in a function returning Result<void>.
inline Result<void> Ok() { return {}; }

} // namespace engine::core
