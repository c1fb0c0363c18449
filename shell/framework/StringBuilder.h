#pragma once
// A growable text buffer with an explicit capacity in characters (bytes of
// the std::string it builds). Appending past the capacity grows it to at
// least double, or to the needed length when that is more.

#include <cstdint>
#include <string>
#include <string_view>

namespace Vantrel {

class StringBuilder {
public:
    static constexpr int kDefaultCapacity = 16;

    // A negative capacity is a programming error (std::invalid_argument).
    explicit StringBuilder(int capacity = kDefaultCapacity);

    int Capacity() const { return _capacity; }
    int Length() const { return static_cast<int>(_text.size()); }
    // Shortens the text, or pads it with '\0'; may grow the capacity. A
    // negative length is a programming error (std::invalid_argument).
    void SetLength(int length);
    // Grows the capacity to at least `capacity`; returns the capacity.
    int EnsureCapacity(int capacity);
    void Clear() { SetLength(0); }

    StringBuilder& Append(std::string_view text);
    StringBuilder& Append(const char* text) { return Append(std::string_view(text ? text : "")); }
    StringBuilder& Append(const std::string& text) { return Append(std::string_view(text)); }
    StringBuilder& Append(char c) { return Append(std::string_view(&c, 1)); }
    StringBuilder& Append(bool value) { return Append(std::string_view(value ? "True" : "False")); }
    StringBuilder& Append(int64_t value);
    StringBuilder& Append(int value) { return Append(static_cast<int64_t>(value)); }
    StringBuilder& Append(double value);

    std::string ToString() const { return _text; }
    std::string_view View() const { return _text; }

private:
    void Grow(int needed);

    std::string _text;
    int _capacity;
};

} // namespace Vantrel
