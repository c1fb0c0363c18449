#pragma once
// For tests that check an error's text after a call: the Result's message goes
// into `error` ("" on success) and the call's success is returned.

#include <string>

#include "engine/core/Result.h"

namespace test_support {

template <class T>
bool Succeeded(const engine::core::Result<T>& result, std::string& error) {
    error = result ? std::string() : result.error().message;
    return result.ok();
}

} // namespace test_support
