#include "AddressBookClient.h"

#include "automation/CommandScope.h"
#include "automation/Conversions.h"
#include "automation/Error.h"
#include "automation/Runtime.h"

namespace contacts {

using automation::toInt32;
using automation::toText;
using automation::Variant;

AddressBookClient::AddressBookClient(Use use)
{
    try {
        session_ = automation::createObject(SessionProgId);
        // The server's profile for a client that only reads.
        session_.invoke("Login", {use == Use::ReadOnly ? Variant("read only") : Variant::omitted()});
    } catch (const automation::Error &error) {
        throw LoginFailure(std::string("Unable to login: ") + error.what());
    }
    books_ = session_.get("RootAccount").get("AddressBooks");
}

Variant AddressBookClient::findBook(const std::string &name) const
{
    const std::int32_t count = toInt32(books_.get("Count"));
    for (std::int32_t i = 1; i <= count; ++i) {
        Variant book = books_.call("Item", {Variant(i)});
        if (toText(book.get("Name")) == name)
            return book;
    }
    return {};
}

std::vector<Record> AddressBookClient::readBook(const std::string &name) const
{
    const Variant book = findBook(name);
    if (book.isEmpty())
        throw Refusal("There is no address book \"" + name + "\"");
    const Variant entries = book.get("AddressBookEntries");
    const std::int32_t count = toInt32(entries.get("Count"));
    std::vector<Record> records;
    records.reserve(std::size_t(std::max(count, 0)));
    for (std::int32_t i = 1; i <= count; ++i) {
        const Variant entry = entries.call("Item", {Variant(i)});
        Record record;
        record.displayName = toText(entry.get("DisplayName"));
        const Variant fields = entry.get("Fields");
        const std::int32_t fieldCount = toInt32(fields.get("Count"));
        for (std::int32_t f = 1; f <= fieldCount; ++f) {
            const Variant field = fields.call("Item", {Variant(f)});
            record.fields.push_back({toText(field.get("Name")), toText(field.get("Value"))});
        }
        records.push_back(std::move(record));
    }
    return records;
}

Variant AddressBookClient::addEntry(const Variant &entries, const Record &record, std::int32_t before) const
{
    const Variant displayName(record.displayName);
    // Our server hands back the entry it made; a server that does not is
    // asked for it the way the record dialog finds it: the one entry of
    // that display name past the count before the add. That count is not
    // asked for before each add: after an add, Count reads the book again.
    Variant added = entries.call("Add", {displayName});
    if (added.isObject())
        return added;
    const std::int32_t after = toInt32(entries.get("Count"));
    Variant found;
    for (std::int32_t k = std::max(before, 0) + 1; k <= after; ++k) {
        Variant entry = entries.call("Item", {Variant(k)});
        if (toText(entry.get("DisplayName")) != record.displayName)
            continue;
        if (!found.isEmpty())
            throw Refusal("The entry \"" + record.displayName + "\" was added but cannot be told apart from another");
        found = std::move(entry);
    }
    if (found.isEmpty())
        throw Refusal("The entry \"" + record.displayName + "\" was added but is not in the address book");
    return found;
}

void AddressBookClient::importRecords(const std::string &bookName, const std::vector<Record> &records,
                                      const Progress &progress) const
{
    Variant book = findBook(bookName);
    bool madeBook = false;
    if (book.isEmpty()) {
        book = books_.call("Add", {Variant(bookName)});
        if (!book.isObject())
            book = findBook(bookName);
        if (book.isEmpty())
            throw Refusal("The address book \"" + bookName + "\" was added but is not among the books");
        madeBook = true;
    }
    if (toInt32(book.get("ObjType")) == SystemBookObjType)
        throw Refusal("The address book \"" + bookName + "\" is the system address book, which cannot be changed");

    const Variant entries = book.get("AddressBookEntries");
    const std::int32_t countBefore = toInt32(entries.get("Count"));
    std::vector<Variant> added;
    added.reserve(records.size());
    // One user command: a server that listens makes the import's changes
    // durable once, at its end, instead of once a change.
    automation::CommandScope command;
    try {
        for (const Record &record : records) {
            added.push_back(addEntry(entries, record, countBefore + std::int32_t(added.size())));
            const Variant fields = added.back().get("Fields");
            for (const Field &field : record.fields)
                fields.invoke("Add", {Variant(field.name), Variant(FieldType), Variant(field.value)});
            if (progress)
                progress(added.size(), records.size());
        }
    } catch (...) {
        // Undone in reverse, each step on its own: a server that failed
        // once may fail again, and what can be undone should be.
        if (madeBook) {
            try {
                book.invoke("Delete");
            } catch (...) {
            }
        } else {
            for (auto it = added.rbegin(); it != added.rend(); ++it) {
                try {
                    it->invoke("Delete");
                } catch (...) {
                }
            }
        }
        throw;
    }
    command.finish();
}

} // namespace contacts
