#pragma once
// The frame benchmark's peer: plain objects updated through a virtual call.
// They are defined and created in their own translation unit, so the loop that
// calls them cannot see which class they are and makes a real indirect call
// per object, as the engine's frame does.

#include <memory>

namespace bench_peer {

struct Plain {
    virtual ~Plain();
    virtual void Update() = 0;
};

// A heap object whose Update adds to a float field, like the engine benchmark's component.
std::unique_ptr<Plain> MakeSpinner();

} // namespace bench_peer
