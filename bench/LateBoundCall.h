#pragma once

// The measured cost of one late-bound call (LateBoundCall.cpp): the unit of
// the floors the refresh, start-up and drop-down goals are held to, a
// count of calls times this. Linked into each program that states such a
// goal, so that the floor comes from the same run; BM_LateBoundCall shows
// the call alone.
#include <cstdint>

namespace benchbooks {

// Times that many of the same call, in seconds: a floor measured right beside
// the figure it is the floor of (InterleavedFloors.h).
double timeBareCalls(std::int64_t calls);

} // namespace benchbooks
