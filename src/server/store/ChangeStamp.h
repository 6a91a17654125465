#pragma once

#include <cstdint>

namespace collab::store {

class ChangeCounters;

// Remembers the point in a Store's sequence of writes at which some data was
// read. While no later write of this connection moved the counter the data
// depends on, the data may be served from memory. Checking costs one
// comparison while nothing at all was written since, and a lookup otherwise;
// taking a stamp allocates nothing.
//
// The counters must outlive the stamp (objects keep their Store alive).
class ChangeStamp {
public:
    // What the data depends on (see ChangeCounters).
    enum class Of : std::uint8_t { BookList, Book, Entry };

    // Seen as of the last write published so far.
    ChangeStamp(const ChangeCounters &counters, Of what, std::int64_t id) noexcept;
    // Seen as of an earlier point: `seen`, a sequence number the counters
    // gave before.
    ChangeStamp(const ChangeCounters &counters, Of what, std::int64_t id, std::uint64_t seen) noexcept;

    bool current() const noexcept { return *sequence_ == seen_ || !moved(); }
    void renew() noexcept { seen_ = *sequence_; }

private:
    bool moved() const noexcept;

    const ChangeCounters *counters_;
    const std::uint64_t *sequence_;
    std::int64_t id_;
    std::uint64_t seen_;
    Of what_;
};

} // namespace collab::store
