/*
 * Issues identities lazily from one process-wide atomic counter that starts at 1, so peek
 * returning 0 means none has been issued yet.
 */
#include "Identity.h"

#include <atomic>

namespace scripted {

Identity::Value Identity::value() const noexcept
{
    static std::atomic<Value> next{1};
    if (value_ == 0)
        value_ = next.fetch_add(1, std::memory_order_relaxed);
    return value_;
}

} // namespace scripted
