#pragma once
// Package version numbers: parts separated by ".", each a non-negative decimal
// 32-bit integer ("1.0.0.5"). Compared part by part as numbers.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A rejected argument, naming the parameter it came in.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(const std::string& message, std::string param_name)
        : std::invalid_argument(message), _param_name(std::move(param_name)) {}
    const std::string& ParamName() const { return _param_name; }

private:
    std::string _param_name;
};

// A text that does not have the expected form.
class VersionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PackageVersion {
public:
    // Throws ArgumentError ("版本号不能为空", parameter "versionString") for an
    // empty or blank text, VersionFormatError ("版本号格式无效，必须是非负整数") for
    // a part that is not a non-negative 32-bit decimal integer.
    static PackageVersion Parse(std::string_view versionString);

    const std::vector<int32_t>& Parts() const { return _parts; }

    // Negative, zero or positive as this is lower than, equal to or greater
    // than `other`. The walk covers this version's parts; a part `other` does
    // not have counts as 0, and parts of `other` beyond this version's length
    // are not looked at (1.2 equals 1.2.1, 1.0.0.1 is greater than 1.0.0).
    int CompareTo(const PackageVersion& other) const;
    bool IsGreaterOrEqual(const PackageVersion& other) const { return CompareTo(other) >= 0; }

private:
    std::vector<int32_t> _parts;
};
