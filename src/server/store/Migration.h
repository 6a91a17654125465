#pragma once

#include <cstdint>

namespace collab::store {

// What creating or upgrading a store's layout did: the version it found (0
// when there was no store yet) and the one it left.
struct Migration {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

} // namespace collab::store
