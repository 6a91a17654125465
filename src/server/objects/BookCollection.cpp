/*
 * Serves an account's address books to automation clients as a collection. The list is held under
 * the store's book-list stamp and read again at Count when the store's othersVersion has moved or
 * cannot be told.
 */
#include "BookCollection.h"

#include "Book.h"
#include "store/Store.h"

namespace collab::objects {

BookCollection::BookCollection(std::shared_ptr<store::Store> store, std::int64_t accountId)
    : StoreCollection(std::move(store), 1, "address book", "collection"), accountId_(accountId),
      seenOthers_(this->store().othersVersion()), books_(readBooks())
{
}

Stamped<std::vector<store::BookRecord>> BookCollection::readBooks()
{
    return Stamped<std::vector<store::BookRecord>>(store().bookListStamp(),
                                                   [this] { return store().books(accountId_); });
}

void BookCollection::countAsked()
{
    // Taken before the read: a commit in between makes the next Count read
    // again.
    std::optional<std::int64_t> now = store().othersVersion();
    // An empty optional never matches, so a store that gives no version rereads the list at every
    // Count.
    if (now && now == seenOthers_)
        return;
    books_ = readBooks();
    seenOthers_ = now;
}

std::size_t BookCollection::count()
{
    return books_.get().size();
}

automation::Variant BookCollection::item(std::size_t index)
{
    // Each Item call builds a new Book from a copy of the record in the cached list.
    return automation::Variant::adopt(new Book(sharedStore(), books_.get()[index]));
}

automation::Variant BookCollection::add(std::span<automation::Variant> args)
{
    store::BookRecord added = store().addBook(accountId_, automation::stringArgument(args[0]));
    return automation::Variant::adopt(new Book(sharedStore(), std::move(added)));
}

} // namespace collab::objects
