#include "EntrySnapshot.h"

#include "StoreError.h"

#include <limits>

namespace collab::store {

namespace {

constexpr std::size_t MaxIndex = std::numeric_limits<std::uint32_t>::max();

} // namespace

EntrySnapshot EntrySnapshot::of(const EntryRecord &entry)
{
    Builder builder;
    builder.addEntry(entry.id, entry.displayName);
    for (const FieldRecord &field : entry.fields)
        builder.addField(field.id, field.name, field.type, field.value);
    return builder.finish();
}

EntrySnapshot EntrySnapshot::of(const FieldRecord &field)
{
    Builder builder;
    builder.addEntry(0, {});
    builder.addField(field.id, field.name, field.type, field.value);
    return builder.finish();
}

std::uint32_t EntrySnapshot::Builder::append(std::string_view text)
{
    std::string &texts = snapshot_.texts_;
    if (texts.size() + text.size() > MaxIndex)
        throw StoreError("Cannot read the entries: the address book is too large to read at once");
    const auto begin = static_cast<std::uint32_t>(texts.size());
    texts.append(text);
    return begin;
}

void EntrySnapshot::Builder::addEntry(std::int64_t id, std::string_view displayName)
{
    if (snapshot_.fields_.size() > MaxIndex)
        throw StoreError("Cannot read the entries: the address book is too large to read at once");
    const std::uint32_t begin = append(displayName);
    snapshot_.entries_.push_back(Entry{id, begin, static_cast<std::uint32_t>(displayName.size()),
                                       static_cast<std::uint32_t>(snapshot_.fields_.size()), 0});
}

std::uint32_t EntrySnapshot::Builder::nameIndex(std::string_view name)
{
    // Entries of a book mostly have the same fields in the same order: the
    // name after the last one is tried before the table.
    std::vector<std::string> &names = snapshot_.names_;
    std::uint32_t index = nextName_;
    if (index >= names.size() || names[index] != name) {
        const auto known = nameIndex_.find(name);
        if (known != nameIndex_.end()) {
            index = known->second;
        } else {
            index = static_cast<std::uint32_t>(names.size());
            names.emplace_back(name);
            nameIndex_.emplace(std::string(name), index);
        }
    }
    // After an entry's last name its next entry's first: wrap around.
    nextName_ = index + 1 < names.size() ? index + 1 : 0;
    return index;
}

void EntrySnapshot::Builder::addField(std::int64_t id, std::string_view name, std::int32_t type,
                                      std::string_view value)
{
    const std::uint32_t nameIndex = this->nameIndex(name);
    const std::uint32_t begin = append(value);
    snapshot_.fields_.push_back(Field{id, nameIndex, type, begin, static_cast<std::uint32_t>(value.size())});
    ++snapshot_.entries_.back().fieldCount;
}

EntrySnapshot EntrySnapshot::Builder::finish()
{
    // Growth by doubling leaves up to half of a buffer unused; a copy to
    // the exact size is worth it only when much is.
    auto trim = [](auto &buffer) {
        if (buffer.capacity() - buffer.size() > buffer.size() / 4)
            buffer.shrink_to_fit();
    };
    trim(snapshot_.entries_);
    trim(snapshot_.fields_);
    trim(snapshot_.texts_);
    nameIndex_.clear();
    return std::move(snapshot_);
}

} // namespace collab::store
