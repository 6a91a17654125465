#pragma once

#include "store/EntrySnapshot.h"
#include "store/Records.h"

#include <memory>
#include <span>
#include <string_view>

namespace collab::objects {

// One entry of a shared snapshot; keeps the snapshot alive.
struct EntryView {
    std::shared_ptr<const store::EntrySnapshot> snapshot;
    std::size_t index = 0;

    // A snapshot of its own for an entry read alone.
    static EntryView of(const store::EntryRecord &entry)
    {
        return EntryView{std::make_shared<const store::EntrySnapshot>(store::EntrySnapshot::of(entry)), 0};
    }

    std::string_view displayName() const noexcept { return snapshot->displayName(index); }
    std::span<const store::EntrySnapshot::Field> fields() const noexcept { return snapshot->fields(index); }
};

// One field of a snapshot: owner keeps it alive, or is empty while something
// else does.
struct FieldView {
    std::shared_ptr<const store::EntrySnapshot> owner;
    const store::EntrySnapshot::Field *field = nullptr;
    const store::EntrySnapshot *snapshot = nullptr;

    // A snapshot of its own for a field read alone.
    static FieldView of(const store::FieldRecord &field)
    {
        auto owner = std::make_shared<const store::EntrySnapshot>(store::EntrySnapshot::of(field));
        const store::EntrySnapshot *snapshot = owner.get();
        return FieldView{std::move(owner), &snapshot->fields(0)[0], snapshot};
    }

    std::string_view name() const noexcept { return snapshot->name(*field); }
    std::string_view value() const noexcept { return snapshot->value(*field); }
    std::int32_t type() const noexcept { return field->type; }
};

} // namespace collab::objects
