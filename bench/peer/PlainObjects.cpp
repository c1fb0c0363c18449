/*
 * Defines the base's destructor out of line and keeps the concrete class local, so only the
 * factory can create it.
 */
#include "bench/peer/PlainObjects.h"

namespace bench_peer {

Plain::~Plain() = default;

namespace {
struct Spinner final : Plain {
    float angle = 0;
    void Update() override { angle += 0.5f; }
};
} // namespace

std::unique_ptr<Plain> MakeSpinner() { return std::make_unique<Spinner>(); }

} // namespace bench_peer
