/*
 * Checks composite formatting with two tables, one of formats that must produce an exact text and
 * one of formats that must be refused. Each row becomes its own parameterised test, named by
 * CaseName from its index and format. Accepted rows go through TryFormat alone. Refused rows go
 * through both entry points, because TryFormat returns the problem as a value while Format throws
 * it as a FormatError.
 */
#include <cctype>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/framework/CompositeFormat.h"

using Vantrel::CompositeFormat;
using Vantrel::FormatArg;
using Vantrel::FormatError;

namespace {

struct Valid {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it the struct would be dumped as raw bytes, including pointer values that change between runs.
void PrintTo(const Valid& c, std::ostream* os) { *os << '"' << c.format << '"'; }

// Test names from the table: the row, then the format's letters and digits
// ("{1}-{0}" in row 2 is "2_1_0"), so each name is short, unique and the same
// in every build.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::to_string(info.index);
    // Starts true so that an underscore separates the row number from the first kept character:
    // "{0:F2}" in row 9 gives "9_0_F2".
    bool gap = true;
    // The length is tested before each character, and one step can add an underscore and a
    // character, so a name of 23 can still grow to 25. Cutting names short cannot make two equal,
    // because the row number comes first.
    for (const char* p = info.param.format; *p && name.size() < 24; ++p) {
        // The cast is needed because isalnum is undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            if (gap) name += '_';
            name += *p;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

class ValidFormatTest : public ::testing::TestWithParam<Valid> {};

TEST_P(ValidFormatTest, Formats) {
    const Valid& c = GetParam();
    auto out = CompositeFormat::TryFormat(c.format, c.args);
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(out) << c.format << ": " << out.error().message;
    EXPECT_EQ(*out, c.expected) << c.format;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidFormatTest,
    ::testing::Values(
        Valid{"a{0}b", {"X"}, "aXb"}, Valid{"{0}{0}", {7}, "77"}, Valid{"{1}-{0}", {"a", "b"}, "b-a"},
        Valid{"no placeholders", {}, "no placeholders"}, Valid{"{{0}}", {1}, "{0}"}, Valid{"{{{0}}}", {5}, "{5}"},
        Valid{"}}{{", {}, "}{"},
        // Text, bool, null and characters; format specifiers do not apply to them.
        Valid{"{0}|{1}|{2}|", {true, false, nullptr}, "True|False||"}, Valid{"[{0}]", {(const char*)nullptr}, "[]"},
        Valid{"{0:F2}", {"text"}, "text"}, Valid{"{0}", {'c'}, "c"}, Valid{"{0}", {std::string("str")}, "str"},
        // Integers.
        Valid{"{0}", {-42}, "-42"}, Valid{"{0}", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        Valid{"{0}", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        Valid{"{0:D3}", {7}, "007"}, Valid{"{0:D3}", {-7}, "-007"}, Valid{"{0:D}", {1234}, "1234"},
        Valid{"{0:D2}", {1234}, "1234"}, Valid{"{0:X}", {255}, "FF"}, Valid{"{0:x4}", {255}, "00ff"},
        Valid{"{0:X}", {-1}, "FFFFFFFF"}, Valid{"{0:X}", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
        Valid{"{0:X}", {int16_t{-1}}, "FFFF"}, Valid{"{0:N0}", {1234567}, "1,234,567"},
        Valid{"{0:N2}", {-1234}, "-1,234.00"}, Valid{"{0:F}", {3}, "3.00"}, Valid{"{0:F0}", {3}, "3"},
        // Floating point: shortest round trip by default.
        Valid{"{0}", {0.1}, "0.1"}, Valid{"{0}", {0.1f}, "0.1"}, Valid{"{0}", {1.5}, "1.5"}, Valid{"{0}", {-2.0}, "-2"},
        Valid{"{0}", {0.0}, "0"}, Valid{"{0}", {100000000000000.0}, "100000000000000"},
        Valid{"{0}", {1e15}, "1E+15"}, Valid{"{0}", {1234567.0f}, "1234567"}, Valid{"{0}", {1e7f}, "1E+07"},
        Valid{"{0}", {0.0001}, "0.0001"}, Valid{"{0}", {0.00001}, "1E-05"}, Valid{"{0}", {1.25e-7}, "1.25E-07"},
        Valid{"{0}", {std::numeric_limits<double>::infinity()}, "Infinity"},
        Valid{"{0}", {std::numeric_limits<double>::quiet_NaN()}, "NaN"},
        Valid{"{1:F2}", {0, 3.14159}, "3.14"}, Valid{"{0:F2}", {0.125}, "0.13"}, Valid{"{0:F0}", {2.5}, "3"},
        Valid{"{0:F0}", {-2.5}, "-3"}, Valid{"{0:F2}", {2.675}, "2.67"}, Valid{"{0:F1}", {9.96}, "10.0"},
        Valid{"{0:F3}", {1e-10}, "0.000"}, Valid{"{0:F2}", {-0.001}, "0.00"}, Valid{"{0:f1}", {1.25f}, "1.3"},
        Valid{"{0:N2}", {1234567.891}, "1,234,567.89"}, Valid{"{0:N1}", {999.96}, "1,000.0"},
        Valid{"{0:N}", {-0.5}, "-0.50"}, Valid{"{0:E2}", {1234.5}, "1.23E+003"}, Valid{"{0:e}", {-0.00012}, "-1.200000e-004"},
        Valid{"{0:E1}", {9.96}, "1.0E+001"}, Valid{"{0:G3}", {1234.5678}, "1.23E+03"},
        Valid{"{0:G3}", {12.345}, "12.3"}, Valid{"{0:G}", {0.5}, "0.5"}, Valid{"{0:D0}", {0}, "0"},
        // Alignment.
        Valid{"[{0,5}]", {42}, "[   42]"}, Valid{"[{0,-5}]", {42}, "[42   ]"}, Valid{"[{0,2}]", {12345}, "[12345]"},
        Valid{"[{0, 4}]", {"ab"}, "[  ab]"}, Valid{"[{0 ,-4 }]", {"ab"}, "[ab  ]"},
        Valid{"[{0,6:F1}]", {3.14159}, "[   3.1]"}, Valid{"[{0,-6:D2}]", {5}, "[05    ]"},
        Valid{"[{0,3}]", {nullptr}, "[   ]"}),
    CaseName<Valid>);

struct Malformed {
    const char* format;
    std::vector<FormatArg> args;
    const char* problem; // part of the error text
};
void PrintTo(const Malformed& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class MalformedFormatTest : public ::testing::TestWithParam<Malformed> {};

// Both entry points must agree on the problem. Format's exception must also quote the whole format
// string, so that the faulty call can be found from the message alone.
TEST_P(MalformedFormatTest, IsReportedWithTheProblemAndNotFormatted) {
    const Malformed& c = GetParam();
    auto out = CompositeFormat::TryFormat(c.format, c.args);
    ASSERT_FALSE(out) << c.format << " gave: " << *out;
    const std::string& error = out.error().message;
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.format << " gave: " << error;
    try {
        CompositeFormat::Format(c.format, c.args);
        // Reached only if Format returns normally. An exception of another type is not caught here
        // and fails the test through GoogleTest.
        ADD_FAILURE() << "Format accepted " << c.format;
    } catch (const FormatError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(std::string("\"") + c.format + "\""), std::string::npos) << what;
        EXPECT_NE(what.find(c.problem), std::string::npos) << what;
    }
}

// Positions count from zero: in "a{0" the brace is at 1. "{0}}" fails because the first '}' closes
// the placeholder and leaves the second one alone. "{-1}" counts as a missing index, not one out
// of range, since an index must start with a digit. D and X are valid specifiers, so with 1.5 or
// 2.0f the complaint is about the argument instead.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedFormatTest,
    ::testing::Values(Malformed{"a{0", {1}, "unclosed '{' at position 1"}, Malformed{"{", {}, "unclosed '{'"},
                      Malformed{"{0:F2", {1.0}, "unclosed '{'"}, Malformed{"a}b", {}, "unescaped '}' at position 1"},
                      Malformed{"{0}}", {1}, "unescaped '}'"}, Malformed{"{x}", {1}, "missing argument index"},
                      Malformed{"{}", {1}, "missing argument index"}, Malformed{"{-1}", {1}, "missing argument index"},
                      Malformed{"{1}", {"only one"}, "argument index 1 out of range (1 arguments)"},
                      Malformed{"{0}", {}, "argument index 0 out of range (0 arguments)"},
                      Malformed{"{0,x}", {1}, "bad alignment"}, Malformed{"{0,}", {1}, "bad alignment"},
                      Malformed{"{0,5x}", {1}, "bad alignment"}, Malformed{"{0 x}", {1}, "unexpected character"},
                      Malformed{"{0:Q}", {1}, "unsupported format specifier 'Q'"},
                      Malformed{"{0:0.00}", {1.5}, "unsupported format specifier '0.00'"},
                      Malformed{"{0:F100}", {1.5}, "unsupported format specifier 'F100'"},
                      Malformed{"{0:D3}", {1.5}, "needs an integer argument"},
                      Malformed{"{0:X}", {2.0f}, "needs an integer argument"},
                      Malformed{"{0:{}", {1}, "'{' inside a format specifier"}),
    CaseName<Malformed>);

} // namespace
