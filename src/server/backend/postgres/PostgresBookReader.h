#pragma once

#include "store/BookEntries.h"
#include "store/BookReadQueue.h"
#include "store/EntrySnapshot.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace collab::postgres {
class Connection;
}

namespace collab::backend {

// Adds the fields a book's read packs for an entry (each field's pack as
// the store keeps it, joined), in id order whatever order they were packed
// in: for each, its id (8 bytes), type (4), the name's length (4) and
// bytes, the value's length (4) and bytes, integers in network order. Throws StoreError for a pack cut short.
void unpackFields(std::string_view packed, store::EntrySnapshot::Builder &snapshot);

// Reads large books of a PostgreSQL store on a connection and a thread of
// its own, as the person's role, publishing each into a BookEntries chunk
// by chunk as the rows arrive, so that the caller walks the first entries
// while the server still sends the rest. Each read is one statement: the
// count and every entry come from one committed state, in one round trip.
//
// Reads run in the order asked for. A failure goes into the BookEntries it
// was reading, as the StoreError a read on the caller's connection would
// have thrown. The destructor ends the read under way at its next row (what
// it did not reach fails) and waits for the thread.
class PostgresBookReader {
public:
    // `setting`: the store's connection URI.
    explicit PostgresBookReader(std::string setting);
    ~PostgresBookReader();
    PostgresBookReader(const PostgresBookReader &) = delete;
    PostgresBookReader &operator=(const PostgresBookReader &) = delete;

    // Queues the read of the book's entries into `into` (made with the
    // chunk size wanted).
    void read(std::int64_t bookId, std::shared_ptr<store::BookEntries> into);
    // Makes the thread's connection now, on the thread, so that the first
    // read finds it made (a new server process and its authentication are
    // the read's slowest serial steps). A failure is left to the first
    // read, which connects again and reports its own.
    void connectEarly();

private:
    void serve(std::int64_t bookId, store::BookEntries &into);
    void readBook(std::int64_t bookId, store::BookEntries &into);
    // Makes the thread's connection afresh.
    void connect();

    const std::string setting_;
    std::unique_ptr<postgres::Connection> connection_; // the thread's own; made early or at its first read
    store::BookReadQueue queue_;                        // last: its thread ends before the connection goes
};

} // namespace collab::backend
