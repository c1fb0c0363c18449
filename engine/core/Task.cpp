/*
 * Logs the error of a task whose state is destroyed unobserved; rethrowing the stored exception is
 * how its message text is reached.
 */
#include "engine/core/Task.h"

#include "engine/core/Log.h"

namespace engine::core::detail {

void ReportUnobservedTaskError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Log::Error(std::string("task failed and nobody awaited it: ") + e.what());
    } catch (...) {
        Log::Error("task failed and nobody awaited it: unknown exception");
    }
}

} // namespace engine::core::detail
