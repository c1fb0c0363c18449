#pragma once
// Composite formatting of positional arguments, the notation the game code
// uses in its log calls: "{index[,alignment][:format]}", doubled braces for
// literal ones.
//
//   arguments  null (empty text), text, bool ("True"/"False"), integers,
//              float and double
//   alignment  "{0,5}" pads on the left to 5 characters, "{0,-5}" on the right
//   format     numbers only (ignored for text, bool and null):
//              D[n] decimal with at least n digits (integers)
//              X[n] / x[n] hexadecimal of the two's complement (integers)
//              F[n] fixed point, N[n] fixed point with "," groups (n = 2 when
//              omitted), E[n] scientific (n = 6), G[n] general; without a
//              format integers print in decimal and floating-point values in
//              their shortest round-trip form, scientific from 1E+15 (1E+07
//              for float) and below 0.0001. Culture-invariant; rounding is half
//              away from zero on the exact binary value.
//
// Malformed formats are errors, never guesses: an unescaped '{' or '}', a
// missing or out-of-range index, a bad alignment, an unknown or unsupported
// format specifier. TryFormat reports them as a text naming the problem and
// its position; Format throws FormatError with that text.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "engine/core/Result.h"

namespace Vantrel {

class FormatArg {
public:
    struct Null {};
    struct Signed { int64_t value; int bits; };
    struct Unsigned { uint64_t value; int bits; };
    using Value = std::variant<Null, std::string, bool, Signed, Unsigned, float, double>;

    FormatArg() : _value(Null{}) {}
    FormatArg(std::nullptr_t) : _value(Null{}) {}                                 // NOLINT
    FormatArg(const char* text) : _value(text ? Value(std::string(text)) : Null{}) {} // NOLINT
    FormatArg(std::string text) : _value(std::move(text)) {}                      // NOLINT
    FormatArg(std::string_view text) : _value(std::string(text)) {}               // NOLINT
    FormatArg(char c) : _value(std::string(1, c)) {}                              // NOLINT
    FormatArg(bool b) : _value(b) {}                                              // NOLINT
    FormatArg(float f) : _value(f) {}                                             // NOLINT
    FormatArg(double d) : _value(d) {}                                            // NOLINT
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    FormatArg(I i) { // NOLINT
        constexpr int bits = static_cast<int>(sizeof(I) * 8);
        if constexpr (std::is_signed_v<I>) _value = Signed{static_cast<int64_t>(i), bits};
        else _value = Unsigned{static_cast<uint64_t>(i), bits};
    }

    const Value& Get() const { return _value; }

private:
    Value _value;
};

class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class CompositeFormat {
public:
    // The formatted text, or an error naming the problem and its position in `format`.
    static engine::core::Result<std::string> TryFormat(std::string_view format, std::span<const FormatArg> args);
    // Throws FormatError naming the problem and the format.
    static std::string Format(std::string_view format, std::span<const FormatArg> args);
};

} // namespace Vantrel
