#pragma once

#include <cstddef>

namespace collab::admin {

// How much a load or a copy wrote into a store.
struct StoreCounts {
    std::size_t accounts = 0;
    std::size_t books = 0;
    std::size_t entries = 0;
    std::size_t fields = 0;
};

} // namespace collab::admin
