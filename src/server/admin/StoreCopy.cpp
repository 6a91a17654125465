/*
 * Copies one store into another, empty one, one source account at a time, in the order accounts()
 * returns them. Each account is logged in on the target, and the target's non-system books for it
 * are deleted. The source's non-system books are then read whole and written either through the
 * target's bulk loader or one call per row. All writes share one batch on the target, committed
 * after the last account. Progress goes out after each account and, within one, every ProgressStep
 * entries.
 */
#include "StoreCopy.h"

#include "store/Batch.h"
#include "store/BulkLoad.h"
#include "store/Store.h"
#include "store/StoreError.h"

#include <memory>
#include <vector>

namespace collab::admin {

namespace {

// The account's books of the source, each read whole.
std::vector<store::BulkBook> booksOf(store::Store &from, std::int64_t accountId)
{
    std::vector<store::BulkBook> books;
    for (const store::BookRecord &book : from.books(accountId)) {
        // The system book is not copied; only each account's own books are.
        if (book.kind == store::BookKind::System)
            continue;
        books.push_back(store::BulkBook{book.name, from.definitions(book.id), from.entries(book.id)});
    }
    return books;
}

// The books one call at a time, for a backend that offers no bulk load.
void addOneByOne(store::Store &to, std::int64_t accountId, const std::vector<store::BulkBook> &books,
                 const store::BulkLoad::Progress &progress)
{
    // Counts entries across all books of one account, so the progress value is the running total
    // for that account, not per book.
    std::size_t copied = 0;
    for (const store::BulkBook &book : books) {
        const std::int64_t bookId = to.addBook(accountId, book.name).id;
        for (const store::DefinitionRecord &definition : book.definitions)
            to.addDefinition(bookId, definition.name, definition.type);
        const store::EntrySnapshot &entries = *book.entries;
        for (std::size_t entry = 0; entry < entries.size(); ++entry) {
            const std::int64_t entryId = to.addEntry(bookId, entries.displayName(entry)).id;
            for (const store::EntrySnapshot::Field &field : entries.fields(entry))
                to.addField(entryId, entries.name(field), field.type, entries.value(field));
            if (++copied % store::BulkLoad::ProgressStep == 0 && progress)
                progress(copied);
        }
    }
}

} // namespace

StoreCopy::Summary StoreCopy::copy(store::Store &from, store::Store &to, const Progress &progress)
{
    // Checked before the batch is opened, so a non-empty target is refused without writing
    // anything.
    if (!to.accounts().empty())
        throw store::StoreError("Cannot copy the store: the target store " + to.location() +
                                " already holds accounts");
    Summary summary;
    store::Batch batch(to);
    // Null when the target's backend has no bulk load, and then addOneByOne is used for every
    // account.
    const std::unique_ptr<store::BulkLoad> bulk = to.bulkLoad();
    const std::vector<store::AccountRecord> accounts = from.accounts();
    for (const store::AccountRecord &account : accounts) {
        const store::AccountRecord copied = to.login(account.identity);
        // A new account comes with a personal book; the source's books, the
        // personal one included when it still has it, replace it.
        for (const store::BookRecord &book : to.books(copied.id))
            if (book.kind != store::BookKind::System)
                to.deleteBook(book.id);
        const std::vector<store::BulkBook> books = booksOf(from, account.id);
        // summary.entries does not yet include this account, so adding the callback's count gives
        // the total copied so far.
        const store::BulkLoad::Progress entriesCopied = [&](std::size_t entries) {
            if (progress)
                progress(Step{summary.accounts, accounts.size(), summary.entries + entries});
        };
        if (bulk)
            bulk->addBooks(copied.id, books, entriesCopied);
        else
            addOneByOne(to, copied.id, books, entriesCopied);
        ++summary.accounts;
        // Totals are taken from the books read from the source, not counted back from the target.
        summary.books += books.size();
        for (const store::BulkBook &book : books) {
            summary.entries += book.entries->size();
            for (std::size_t entry = 0; entry < book.entries->size(); ++entry)
                summary.fields += book.entries->fields(entry).size();
        }
        if (progress)
            progress(Step{summary.accounts, accounts.size(), summary.entries});
    }
    batch.commit();
    return summary;
}

} // namespace collab::admin
