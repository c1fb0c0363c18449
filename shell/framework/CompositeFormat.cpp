/*
 * Turns a format text with numbered placeholders into finished text in one left-to-right pass.
 * TryFormat copies literal characters, parses each placeholder, has ParseSpec read its specifier
 * and hands both argument and specifier to FormatValue, which takes the integer or floating-point
 * path by the argument's stored type. The floating-point path obtains decimal digits, rounds them
 * as text and only then lays them out. The first problem ends the pass with an error and no
 * partial text, which Format turns into an exception.
 */
#include "shell/framework/CompositeFormat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace Vantrel {

using engine::core::Error;
using engine::core::Result;


namespace {

// Extra digits printed beyond the ones kept, so that rounding can be done by
// hand, half away from zero, on (practically) the exact binary value; printf
// alone would round half to even.
constexpr int kGuardDigits = 40;
constexpr int kMaxPrecision = 99;
// This limit and the next are tested after each digit read, so a long run of digits fails before
// the int could overflow.
constexpr int kMaxIndex = 999999;
constexpr int kMaxAlignment = 999999;

// The letter keeps its case because it selects e or E in exponents and the case of hexadecimal
// digits. A missing precision differs from zero: F prints two decimals, F0 none.
struct Spec {
    char kind = 0;            // 0 when no format was given
    std::optional<int> precision;
};

// Decimal digits "d1d2d3..." and exponent e with value = d1.d2d3... x 10^e.
struct Digits {
    std::string digits;
    int exponent = 0;
};

// Rounds a digit string to `keep` digits, half away from zero; returns true
// when the carry ran past the first digit (the string became "1000...").
bool RoundDigits(std::string& digits, std::size_t keep) {
    if (digits.size() <= keep) {
        digits.append(keep - digits.size(), '0');
        return false;
    }
    // The first dropped digit decides alone, because five or more there means at least half of the
    // last kept place.
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return false;
    // The carry moves left through nines and stops at the first other digit: 1996 kept to 3 digits
    // goes from 199 to 200.
    for (std::size_t i = keep; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    // Reached only when the kept digits were all nines: 996 kept to 2 becomes 100, one digit
    // longer than asked, and the caller has to account for that.
    digits.insert(digits.begin(), '1');
    return true;
}

// The point is skipped and its place is implied after the first digit: 1.5e+03 gives digits 15 and
// exponent 3.
Digits ParseScientific(const char* text) {
    // "d.ddde[+-]xx" as printf and to_chars write it.
    Digits d;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    if (*p == 'e') d.exponent = std::atoi(p + 1);
    return d;
}

// Shortest digits that read back as the same value.
template <class F>
Digits ShortestDigits(F value) {
    char buf[64];
    // Without a precision argument to_chars writes the shortest round-trip form for the type F, so
    // 0.1f gives the single digit 1, not the longer digits of its double value. One byte is held
    // back for the terminator.
    auto res = std::to_chars(buf, buf + sizeof(buf) - 1, value, std::chars_format::scientific);
    *res.ptr = 0;
    Digits d = ParseScientific(buf);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// `count` significant digits (count >= 1).
Digits SignificantDigits(double value, int count) {
    std::string buf(static_cast<std::size_t>(count + kGuardDigits + 16), '\0');
    std::snprintf(buf.data(), buf.size(), "%.*e", count - 1 + kGuardDigits, value);
    Digits d = ParseScientific(buf.c_str());
    // After a full carry the string is one digit too long: 9.96 at 2 digits becomes 100, is cut to
    // 10, and the exponent rises from 0 to 1 to keep the value at 10.
    if (RoundDigits(d.digits, static_cast<std::size_t>(count))) {
        d.digits.pop_back();
        ++d.exponent;
    }
    return d;
}

std::string Signed(bool negative, std::string body) {
    if (negative) body.insert(body.begin(), '-');
    return body;
}

std::string ExponentText(int exponent, int min_digits) {
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < min_digits) digits.insert(0, min_digits - digits.size(), '0');
    digits.insert(digits.begin(), exponent < 0 ? '-' : '+');
    return digits;
}

// General layout: fixed unless the exponent reaches `threshold` or is below -5.
std::string GeneralLayout(Digits d, int threshold, char e_char) {
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits == "0") return "0";
    const int n = static_cast<int>(d.digits.size());
    // An exponent of -4 is still fixed, so 0.0001 stays as it is, while 0.00001 becomes 1E-05. At
    // the upper end, threshold 15 turns 10^15 into 1E+15.
    if (d.exponent >= threshold || d.exponent < -4) {
        std::string out(1, d.digits[0]);
        if (n > 1) out.append(1, '.').append(d.digits, 1);
        return out + e_char + ExponentText(d.exponent, 2);
    }
    if (d.exponent < 0) {
        std::string out = "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0').append(d.digits);
        return out;
    }
    // The integer part has exponent + 1 digits. With exponent 4, digits 12 are filled up to 12000;
    // with exponent 2, digits 12345 split into 123.45.
    const int int_len = d.exponent + 1;
    if (n <= int_len) return d.digits + std::string(static_cast<std::size_t>(int_len - n), '0');
    std::string out = d.digits.substr(0, int_len);
    out.append(1, '.').append(d.digits, int_len);
    return out;
}

std::string Group(const std::string& integer_part) {
    std::string out;
    const int n = static_cast<int>(integer_part.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes in where the number of digits still to come is a multiple of three, so
        // 1234567 becomes 1,234,567. The test on i prevents a leading comma, as in 123.
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(integer_part[i]);
    }
    return out;
}

// Fixed point of |value| with `decimals` decimals, split in integer and fraction.
void FixedParts(double magnitude, int decimals, std::string& integer_part, std::string& fraction) {
    // The largest double has 309 digits before the point, so 330 extra bytes hold those, the point
    // and the terminator.
    std::string buf(static_cast<std::size_t>(decimals + kGuardDigits + 330), '\0');
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals + kGuardDigits, magnitude);
    std::string text(buf.c_str());
    const std::size_t dot = text.find('.');
    std::string all = text.substr(0, dot) + text.substr(dot + 1);
    const std::size_t int_len = dot;
    // Both parts were joined so that a carry can cross the point. 9.996 with 2 decimals is cut to
    // 999, becomes 1000, and splits into 10 and 00, with the integer part one digit longer.
    if (RoundDigits(all, int_len + static_cast<std::size_t>(decimals))) {
        integer_part = all.substr(0, int_len + 1);
        fraction = all.substr(int_len + 1);
    } else {
        integer_part = all.substr(0, int_len);
        fraction = all.substr(int_len);
    }
}

std::string Fixed(bool negative, std::string integer_part, const std::string& fraction, bool grouped) {
    if (grouped) integer_part = Group(integer_part);
    std::string out = integer_part;
    if (!fraction.empty()) out.append(1, '.').append(fraction);
    // The sign is decided on the rounded text, so -0.001 with 2 decimals prints 0.00 and not
    // -0.00.
    const bool all_zero = out.find_first_not_of("0.,") == std::string::npos;
    return Signed(negative && !all_zero, std::move(out));
}

// 1234.5 with 2 decimals keeps three digits and prints 1.23E+003; the exponent is padded to three
// digits here, but to two in GeneralLayout.
std::string Scientific(double value, int decimals, char e_char) {
    const bool negative = std::signbit(value) && value != 0;
    Digits d = value == 0 ? Digits{std::string(static_cast<std::size_t>(decimals + 1), '0'), 0}
                          : SignificantDigits(std::fabs(value), decimals + 1);
    std::string out = negative ? "-" : "";
    out.push_back(d.digits[0]);
    if (decimals > 0) out.append(1, '.').append(d.digits, 1);
    return out + e_char + ExponentText(d.exponent, 3);
}

bool NonFinite(double value, std::string& out) {
    if (std::isnan(value)) out = "NaN";
    else if (std::isinf(value)) out = value < 0 ? "-Infinity" : "Infinity";
    else return false;
    return true;
}

Result<std::string> FormatFloating(double value, bool is_float, const Spec& spec) {
    std::string out;
    // Handled before the specifier is looked at, since the digit helpers need finite input; NaN
    // and the infinities therefore print as words under any letter.
    if (NonFinite(value, out)) return out;
    const char kind = static_cast<char>(spec.kind & ~0x20); // upper case
    switch (kind) {
    case 0:
    case 'R':
    case 'G':
        // Only G with a positive precision limits the digits, and that precision is also the
        // layout threshold: 12345 under G3 prints 1.23E+04. G0, R and no format use the shortest
        // digits.
        if (spec.precision && *spec.precision > 0 && kind == 'G') {
            Digits d = value == 0 ? Digits{"0", 0} : SignificantDigits(std::fabs(value), *spec.precision);
            out = Signed(value < 0, GeneralLayout(d, *spec.precision, spec.kind == 'g' ? 'e' : 'E'));
        } else {
            Digits d = value == 0 ? Digits{"0", 0}
                       : is_float ? ShortestDigits(std::fabs(static_cast<float>(value)))
                                  : ShortestDigits(std::fabs(value));
            const char e_char = spec.kind == 'g' || spec.kind == 'r' ? 'e' : 'E';
            out = Signed(value < 0, GeneralLayout(d, is_float ? 7 : 15, e_char));
        }
        return out;
    case 'F':
    case 'N': {
        std::string integer_part, fraction;
        FixedParts(std::fabs(value), spec.precision.value_or(2), integer_part, fraction);
        out = Fixed(value < 0, integer_part, fraction, kind == 'N');
        return out;
    }
    case 'E':
        out = Scientific(value, spec.precision.value_or(6), spec.kind);
        return out;
    case 'D':
    case 'X':
        return Error(std::string("format specifier '") + spec.kind + "' needs an integer argument");
    default:
        return Error(std::string("unsupported format specifier '") + spec.kind + "'");
    }
}

// Sign and magnitude arrive separately, so the smallest 64-bit value needs no signed negation
// here; twos_complement serves X alone.
Result<std::string> FormatInteger(bool negative, uint64_t magnitude, uint64_t twos_complement, const Spec& spec) {
    std::string out;
    const char kind = static_cast<char>(spec.kind & ~0x20);
    switch (kind) {
    case 0:
    case 'G':
        if (kind == 'G' && spec.precision && *spec.precision > 0) {
            const double value = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
            return FormatFloating(value, false, spec);
        }
        out = Signed(negative, std::to_string(magnitude));
        return out;
    case 'D': {
        std::string digits = std::to_string(magnitude);
        // The precision is a minimum digit count that leaves out the sign: -5 under D3 prints
        // -005.
        const int width = spec.precision.value_or(0);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
        out = Signed(negative, std::move(digits));
        return out;
    }
    case 'X': {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof(buf), twos_complement, 16);
        std::string digits(buf, res.ptr);
        if (spec.kind == 'X')
            for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const int width = spec.precision.value_or(0);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
        out = digits;
        return out;
    }
    case 'F':
    case 'N': {
        const int decimals = spec.precision.value_or(2);
        // An integer has no fraction to round, so the decimals are plain zeros and the magnitude
        // stays exact instead of passing through double.
        out = Fixed(negative, std::to_string(magnitude), std::string(static_cast<std::size_t>(decimals), '0'),
                    kind == 'N');
        return out;
    }
    case 'E': {
        const double value = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        return FormatFloating(value, false, spec);
    }
    default:
        return Error(std::string("unsupported format specifier '") + spec.kind + "'");
    }
}

// Checks the shape only: one letter and up to two digits. The number formatters judge the letter
// later, so an unknown letter is ignored for text, bool and null, while a malformed specifier such
// as D100 fails for them too.
Result<Spec> ParseSpec(std::string_view text) {
    Spec spec;
    // An empty specifier leaves kind at 0, so {0:} acts like {0}; the test also protects the read
    // of text[0].
    if (text.empty()) return spec;
    const char kind = text[0];
    const bool letter = (kind >= 'A' && kind <= 'Z') || (kind >= 'a' && kind <= 'z');
    std::string_view digits = text.substr(1);
    const bool numeric_rest = digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!letter || !numeric_rest || digits.size() > 2) {
        return Error("unsupported format specifier '" + std::string(text) + "'");
    }
    spec.kind = kind;
    if (!digits.empty()) spec.precision = std::stoi(std::string(digits));
    static_assert(kMaxPrecision == 99, "two precision digits");
    return spec;
}

Result<std::string> FormatValue(const FormatArg& arg, const Spec& spec) {
    return std::visit(
        [&](const auto& v) -> Result<std::string> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, FormatArg::Null>) {
                return std::string();
            } else if constexpr (std::is_same_v<V, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<V, bool>) {
                return std::string(v ? "True" : "False");
            } else if constexpr (std::is_same_v<V, FormatArg::Signed>) {
                const bool negative = v.value < 0;
                // Adding one before negating keeps the smallest value in range: for -2^63 the
                // signed part gives 2^63 - 1, and the unsigned + 1 gives 2^63.
                const uint64_t magnitude =
                    negative ? static_cast<uint64_t>(-(v.value + 1)) + 1 : static_cast<uint64_t>(v.value);
                uint64_t twos = static_cast<uint64_t>(v.value);
                // Cuts the sign extension back to the argument's own width, so an 8-bit -1 prints
                // FF under X. At 64 bits the mask is skipped because shifting by the full width is
                // undefined.
                if (v.bits < 64) twos &= (uint64_t{1} << v.bits) - 1;
                return FormatInteger(negative, magnitude, twos, spec);
            } else if constexpr (std::is_same_v<V, FormatArg::Unsigned>) {
                return FormatInteger(false, v.value, v.value, spec);
            } else if constexpr (std::is_same_v<V, float>) {
                return FormatFloating(static_cast<double>(v), true, spec);
            } else {
                return FormatFloating(v, false, spec);
            }
        },
        arg.Get());
}

// Only the plain space counts, so a tab in these places is an error. Spaces may follow the index,
// the comma and the width, but not the opening brace.
bool IsSpace(char c) { return c == ' '; }

} // namespace

Result<std::string> CompositeFormat::TryFormat(std::string_view format, std::span<const FormatArg> args) {
    std::string result;
    result.reserve(format.size() + 16 * args.size());
    const std::size_t n = format.size();
    std::size_t i = 0;
    auto fail = [](const std::string& what, std::size_t pos) {
        return Error(what + " at position " + std::to_string(pos));
    };
    // Each round consumes a literal character, a doubled brace or a whole placeholder, so {{0}}
    // yields the text {0} without using an argument.
    while (i < n) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                result.push_back('}');
                i += 2;
                continue;
            }
            return fail("unescaped '}'", i);
        }
        if (c != '{') {
            result.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            result.push_back('{');
            i += 2;
            continue;
        }
        const std::size_t open = i++;
        // Index.
        if (i >= n || format[i] < '0' || format[i] > '9') {
            if (i >= n) return fail("unclosed '{'", open);
            return fail("missing argument index", i);
        }
        int index = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + (format[i] - '0');
            if (index > kMaxIndex) return fail("argument index too large", open);
            ++i;
        }
        while (i < n && IsSpace(format[i])) ++i;
        // Alignment.
        int alignment = 0;
        bool had_alignment = false;
        if (i < n && format[i] == ',') {
            had_alignment = true;
            ++i;
            while (i < n && IsSpace(format[i])) ++i;
            bool left = false;
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            if (i >= n || format[i] < '0' || format[i] > '9') return fail("bad alignment", i);
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                alignment = alignment * 10 + (format[i] - '0');
                if (alignment > kMaxAlignment) return fail("alignment too large", open);
                ++i;
            }
            while (i < n && IsSpace(format[i])) ++i;
            if (left) alignment = -alignment;
        }
        // Format specifier.
        std::string_view spec_text;
        if (i < n && format[i] == ':') {
            const std::size_t start = ++i;
            // The specifier runs to the first closing brace: with the argument 1.5, {0:F2}}} takes
            // F2, and the remaining pair prints one brace, giving 1.50}.
            while (i < n && format[i] != '}') {
                if (format[i] == '{') return fail("'{' inside a format specifier", i);
                ++i;
            }
            spec_text = format.substr(start, i - start);
        }
        if (i >= n) return fail("unclosed '{'", open);
        if (format[i] != '}')
            return fail(had_alignment ? "bad alignment" : "unexpected character in placeholder", i);
        ++i;
        // Tested once the placeholder is known to be closed, so its syntax errors come ahead of a
        // bad index. The index cannot be negative, being built from digits alone.
        if (index >= static_cast<int>(args.size()))
            return fail("argument index " + std::to_string(index) + " out of range (" + std::to_string(args.size()) +
                            " arguments)",
                        open);
        auto spec = ParseSpec(spec_text);
        if (!spec) return fail(spec.error().message, open);
        auto formatted = FormatValue(args[static_cast<std::size_t>(index)], *spec);
        if (!formatted) return fail(formatted.error().message + " (argument " + std::to_string(index) + ")", open);
        const std::string& text = *formatted;
        const std::size_t width = static_cast<std::size_t>(alignment < 0 ? -alignment : alignment);
        // For 42, width 5 puts three spaces in front and -5 puts them behind. Text at or over the
        // width is kept whole, never cut.
        if (text.size() < width) {
            if (alignment > 0) result.append(width - text.size(), ' ');
            result += text;
            if (alignment < 0) result.append(width - text.size(), ' ');
        } else {
            result += text;
        }
    }
    return result;
}

std::string CompositeFormat::Format(std::string_view format, std::span<const FormatArg> args) {
    auto text = TryFormat(format, args);
    if (!text) throw FormatError("invalid format \"" + std::string(format) + "\": " + text.error().message);
    return std::move(text).value();
}

} // namespace Vantrel
