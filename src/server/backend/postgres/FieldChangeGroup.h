#pragma once

#include "store/Records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace collab::postgres {
class Params;
class Result;
} // namespace collab::postgres

namespace collab::backend {

// Changes of fields of one kind, all adds or all deletes, that go to the
// server as one statement and one transaction (the store's add_fields or
// delete_fields), which answers for each change in the order given: what
// many changes of a command cost is the server's work on their rows, not a
// statement and a commit each.
class FieldChangeGroup {
public:
    enum class Kind { Add, Delete };
    // Enough that a statement's own cost is small beside its rows' (some
    // 30 us a row), few enough that the rows it locks are held for
    // milliseconds at most.
    static constexpr std::size_t MaxChanges = 128;

    struct Change {
        std::int64_t entryId = 0;
        // An add's field, with its provisional id; a delete's stored id
        // alone.
        store::FieldRecord field;
    };

    // What the server did with one change.
    struct Outcome {
        // The id added or deleted; 0 when the change was not made.
        std::int64_t id = 0;
        std::int64_t bookId = 0;
        // Not made because the field's book is the system address book.
        bool refused = false;
    };

    explicit FieldChangeGroup(Kind kind) noexcept : kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    bool adding() const noexcept { return kind_ == Kind::Add; }
    // What the changes do, as failure texts say it ("Cannot ...").
    const char *action() const noexcept { return adding() ? "add the field" : "delete the field"; }
    const std::vector<Change> &changes() const noexcept { return changes_; }
    std::size_t size() const noexcept { return changes_.size(); }
    bool full() const noexcept { return changes_.size() >= MaxChanges; }

    void add(Change change) { changes_.push_back(std::move(change)); }

    // The statement and its parameters.
    const char *sql() const noexcept;
    void bind(postgres::Params &params) const;
    // The outcome of change `index` in the statement's answer; throws when
    // the answer has no row for it.
    static Outcome outcome(const postgres::Result &rows, int index);

private:
    Kind kind_;
    std::vector<Change> changes_;
};

} // namespace collab::backend
