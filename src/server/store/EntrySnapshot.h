#pragma once

#include "Records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace collab::store {

// The entries of a book with all their fields, as read at one moment, laid
// out for a walk over a large book: every text sits in one buffer, each field
// name is kept once however many entries use it, and entries and fields are
// fixed-size rows indexing into it. A 300,000-entry book of eight fields
// takes about a third of the memory of separate records, in a handful of
// allocations instead of millions.
//
// Immutable once built; the server objects share it read-only.
class EntrySnapshot {
public:
    struct Field {
        std::int64_t id;
        std::uint32_t name; // index into the snapshot's names
        std::int32_t type;
        std::uint32_t valueBegin;
        std::uint32_t valueSize;
    };

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    // Entries by zero-based position, fields by zero-based position within
    // their entry.
    std::int64_t entryId(std::size_t entry) const noexcept { return entries_[entry].id; }
    std::string_view displayName(std::size_t entry) const noexcept
    {
        return text(entries_[entry].nameBegin, entries_[entry].nameSize);
    }
    std::span<const Field> fields(std::size_t entry) const noexcept
    {
        return {fields_.data() + entries_[entry].firstField, entries_[entry].fieldCount};
    }
    std::string_view name(const Field &field) const noexcept { return names_[field.name]; }
    std::string_view value(const Field &field) const noexcept { return text(field.valueBegin, field.valueSize); }

    // A snapshot of one entry, or of one field alone (as the only field of
    // an entry with no display name), for objects that read one row again.
    static EntrySnapshot of(const EntryRecord &entry);
    static EntrySnapshot of(const FieldRecord &field);

    // Builds a snapshot row by row (below).
    class Builder;

private:
    struct Entry {
        std::int64_t id;
        std::uint32_t nameBegin;
        std::uint32_t nameSize;
        std::uint32_t firstField;
        std::uint32_t fieldCount;
    };

    std::string_view text(std::uint32_t begin, std::uint32_t size) const noexcept
    {
        return std::string_view(texts_.data() + begin, size);
    }

    std::vector<Entry> entries_;
    std::vector<Field> fields_;
    std::vector<std::string> names_;
    std::string texts_;
};

// Builds a snapshot row by row: an entry, then its fields in order.
// Throws StoreError when the texts outgrow what a snapshot can index
// (4 GiB).
class EntrySnapshot::Builder {
public:
    void addEntry(std::int64_t id, std::string_view displayName);
    // Adds a field to the entry added last.
    void addField(std::int64_t id, std::string_view name, std::int32_t type, std::string_view value);
    // The id of the entry added last; 0 before the first.
    std::int64_t lastEntryId() const noexcept { return snapshot_.entries_.empty() ? 0 : snapshot_.entries_.back().id; }
    EntrySnapshot finish();

private:
    std::uint32_t append(std::string_view text);

    std::uint32_t nameIndex(std::string_view name);

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };

    EntrySnapshot snapshot_;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> nameIndex_;
    std::uint32_t nextName_ = 0; // the name most likely to come next
};

// One entry of a shared snapshot, which it keeps alive: what BookEntries
// hands out for a position, and what an entry object answers from.
struct EntryView {
    std::shared_ptr<const EntrySnapshot> snapshot;
    std::size_t index = 0;

    // A snapshot of its own for an entry read alone.
    static EntryView of(const EntryRecord &entry)
    {
        return EntryView{std::make_shared<const EntrySnapshot>(EntrySnapshot::of(entry)), 0};
    }

    std::int64_t id() const noexcept { return snapshot->entryId(index); }
    std::string_view displayName() const noexcept { return snapshot->displayName(index); }
    std::span<const EntrySnapshot::Field> fields() const noexcept { return snapshot->fields(index); }
};

} // namespace collab::store
