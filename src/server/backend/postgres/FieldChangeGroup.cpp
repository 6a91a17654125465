#include "FieldChangeGroup.h"

#include "postgres/Params.h"
#include "postgres/Result.h"

#include <stdexcept>

namespace collab::backend {

namespace {

// A row for each change, in order: the kind of its book (NULL when the
// entry or field is gone or not the caller's), the id added or deleted
// (NULL when not), the entry, the book.
constexpr const char *AddFieldsSql = "SELECT book_kind, added_id, entry_id, book_id FROM add_fields($1, $2, $3, $4)";
constexpr const char *DeleteFieldsSql = "SELECT book_kind, deleted_id, entry_id, book_id FROM delete_fields($1)";

} // namespace

const char *FieldChangeGroup::sql() const noexcept
{
    return adding() ? AddFieldsSql : DeleteFieldsSql;
}

void FieldChangeGroup::bind(postgres::Params &params) const
{
    if (!adding()) {
        std::vector<std::int64_t> ids;
        ids.reserve(changes_.size());
        for (const Change &change : changes_)
            ids.push_back(change.field.id);
        params.int64s(ids);
        return;
    }
    std::vector<std::int64_t> entries;
    std::vector<std::string> names, values;
    std::vector<std::int32_t> types;
    for (const Change &change : changes_) {
        entries.push_back(change.entryId);
        names.push_back(change.field.name);
        types.push_back(change.field.type);
        values.push_back(change.field.value);
    }
    params.int64s(entries).byteStrings(names).int32s(types).byteStrings(values);
}

FieldChangeGroup::Outcome FieldChangeGroup::outcome(const postgres::Result &rows, int index)
{
    if (index >= rows.rows())
        throw std::runtime_error("the answer of a group of changes has too few rows");
    if (rows.isNull(index, 0))
        return Outcome{};
    if (rows.isNull(index, 1))
        return Outcome{0, 0, static_cast<store::BookKind>(rows.integer(index, 0)) == store::BookKind::System};
    return Outcome{rows.integer(index, 1), rows.integer(index, 3), false};
}

} // namespace collab::backend
