/*
 * Gives every collection the same Count, Item and Add members and dispatches each to the
 * subclass's hooks. Count notifies the store and the subclass before it counts. Item always calls
 * count() first, so a subclass refreshes its list before item() indexes it.
 */
#include "StoreCollection.h"

#include "ItemIndex.h"
#include "store/Store.h"

namespace collab::objects {

namespace {

enum : automation::DispId { CountId = 1, ItemId, AddId };

} // namespace

// Item takes exactly one argument and Add exactly addArguments, which is fixed per subclass (one
// for entries, three for fields).
StoreCollection::StoreCollection(std::shared_ptr<store::Store> store, unsigned addArguments, const char *itemNoun,
                                 const char *collectionNoun) noexcept
    : StoreObject(std::move(store)),
      members_{{{"Count", CountId, automation::PropertyGet, 0, 0},
                {"Item", ItemId, automation::Method | automation::PropertyGet, 1, 1},
                {"Add", AddId, automation::Method, addArguments, addArguments}}},
      itemNoun_(itemNoun), collectionNoun_(collectionNoun)
{
}

std::span<const automation::ServerObject::Member> StoreCollection::members() const noexcept
{
    return members_;
}

void StoreCollection::invokeMember(automation::DispId id, unsigned, std::span<automation::Variant> args,
                                   automation::Variant *result)
{
    switch (id) {
    case CountId:
        store().countAsked();
        // Runs before count(), so a subclass can read other programs' changes before the number is
        // given.
        countAsked();
        setResult(result, static_cast<std::int32_t>(count()));
        break;
    // count() runs before item(), both to bound the index and to let the subclass read its list
    // again.
    case ItemId: setResult(result, item(itemIndex(args[0], count(), itemNoun_, collectionNoun_))); break;
    case AddId: setResult(result, add(args)); break;
    }
}

} // namespace collab::objects
