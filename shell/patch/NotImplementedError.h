#pragma once
// Raised when a handler receives a message class it was not built for; the
// text is the message's class name.

#include <stdexcept>
#include <string>

class NotImplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
