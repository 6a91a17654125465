#pragma once

#include "BookEntries.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace collab::store {

// What a backend can tell later of a book it read: a version that moves
// whenever another connection changes the book's entries or their fields,
// and never for this connection's own changes (the Store knows those
// itself). Equal versions: nobody else changed the book in between.
struct BookVersion {
    // The backend's own: it moves whenever the backend can no longer account
    // for its own changes (a connection lost with changes unanswered, a
    // batch), so that no version taken before matches one taken after.
    std::uint64_t era = 0;
    std::int64_t others = 0;

    friend bool operator==(const BookVersion &, const BookVersion &) = default;
};

// A book's entries for a walk, with their version when the backend keeps
// versions. No entries: the book still has the version the caller asked
// about, whose entries the caller holds.
struct BookRead {
    std::shared_ptr<const BookEntries> entries;
    std::optional<BookVersion> version;
};

} // namespace collab::store
