#include "StoreCopy.h"

#include "store/Batch.h"
#include "store/Store.h"
#include "store/StoreError.h"

#include <vector>

namespace collab::admin {

StoreCopy::Summary StoreCopy::copy(store::Store &from, store::Store &to, const Progress &progress)
{
    if (!to.accounts().empty())
        throw store::StoreError("Cannot copy the store: the target store " + to.location() +
                                " already holds accounts");
    Summary summary;
    store::Batch batch(to);
    const std::vector<store::AccountRecord> accounts = from.accounts();
    for (const store::AccountRecord &account : accounts) {
        const store::AccountRecord copied = to.login(account.identity);
        ++summary.accounts;
        // A new account comes with a personal book; the source's books, the
        // personal one included when it still has it, replace it.
        for (const store::BookRecord &book : to.books(copied.id))
            if (book.kind != store::BookKind::System)
                to.deleteBook(book.id);
        for (const store::BookRecord &book : from.books(account.id)) {
            if (book.kind == store::BookKind::System)
                continue;
            const std::int64_t bookId = to.addBook(copied.id, book.name).id;
            ++summary.books;
            for (const store::DefinitionRecord &definition : from.definitions(book.id))
                to.addDefinition(bookId, definition.name, definition.type);
            const auto entries = from.entries(book.id); // held: the loop reads into it
            for (std::size_t entry = 0; entry < entries->size(); ++entry) {
                const std::int64_t entryId = to.addEntry(bookId, entries->displayName(entry)).id;
                ++summary.entries;
                for (const store::EntrySnapshot::Field &field : entries->fields(entry)) {
                    to.addField(entryId, entries->name(field), field.type, entries->value(field));
                    ++summary.fields;
                }
            }
        }
        if (progress)
            progress(summary.accounts, accounts.size());
    }
    batch.commit();
    return summary;
}

} // namespace collab::admin
