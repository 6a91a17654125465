#pragma once

#include "automation/Variant.h"

#include <cstdint>

// The bench book served by the plainest objects the automation layer allows:
// every entry, field collection and field made once up front and handed out
// again, names and values read from plain strings, no store and no checks
// for change. A walk over it makes the same calls with the same arguments
// and results as a walk over a real server's book, so the difference is what
// the server adds, and the rest is what those calls cost in the layer.
namespace benchbooks {

// A book object answering "AddressBookEntries" (one reference, owned by the
// result).
automation::Variant plainObjectBook(int entries);

// Times that many calls of the refresh walk over a 1,000-entry plain-object
// book (whole walks, scaled to the count), in seconds: a floor of the same
// calls measured right beside the figure held to it (InterleavedFloors.h).
double timePlainCalls(std::int64_t calls);

} // namespace benchbooks
