/*
 * Builds text in a std::string while keeping its own capacity count. The count is separate because
 * reserve may allocate more than asked, and Capacity() has to report the exact figure. The Append
 * overloads end in the string_view one, which calls Grow before it writes.
 */
#include "shell/framework/StringBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "shell/framework/CompositeFormat.h"

namespace Vantrel {

StringBuilder::StringBuilder(int capacity) : _capacity(capacity) {
    if (capacity < 0) throw std::invalid_argument("StringBuilder: negative capacity " + std::to_string(capacity));
    _text.reserve(static_cast<std::size_t>(capacity));
}

void StringBuilder::Grow(int needed) {
    if (needed <= _capacity) return;
    // From capacity 16, a need of 17 gives 32 and a need of 40 gives 40.
    _capacity = std::max(needed, _capacity * 2);
    _text.reserve(static_cast<std::size_t>(_capacity));
}

int StringBuilder::EnsureCapacity(int capacity) {
    if (capacity < 0) throw std::invalid_argument("StringBuilder::EnsureCapacity: negative capacity");
    // Grows to exactly the requested size without doubling: 20 asked of a 16 builder gives 20.
    if (capacity > _capacity) {
        _capacity = capacity;
        _text.reserve(static_cast<std::size_t>(capacity));
    }
    return _capacity;
}

void StringBuilder::SetLength(int length) {
    if (length < 0) throw std::invalid_argument("StringBuilder::SetLength: negative length " + std::to_string(length));
    Grow(length);
    _text.resize(static_cast<std::size_t>(length), '\0');
}

StringBuilder& StringBuilder::Append(std::string_view text) {
    Grow(Length() + static_cast<int>(text.size()));
    _text.append(text);
    return *this;
}

StringBuilder& StringBuilder::Append(int64_t value) { return Append(std::string_view(std::to_string(value))); }

StringBuilder& StringBuilder::Append(double value) {
    // The same text the composite format gives "{0}".
    const FormatArg arg(value);
    return Append(std::string_view(CompositeFormat::Format("{0}", std::span<const FormatArg>(&arg, 1))));
}

} // namespace Vantrel
