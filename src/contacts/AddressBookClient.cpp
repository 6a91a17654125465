#include "AddressBookClient.h"

#include "automation/CommandScope.h"
#include "automation/Conversions.h"
#include "automation/Error.h"
#include "automation/Runtime.h"
#include "automation/Text.h"

#include <array>
#include <optional>
#include <random>
#include <unordered_map>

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

struct AddressBookClient::Held {
    Variant entry;
    Record record;
};

namespace {

bool hasUid(const Record &record)
{
    const std::string *uid = record.field(AddressBookClient::UidField);
    return uid && !uid->empty();
}

// What a record holds, its UID aside: how a card without a UID is known
// again.
std::string contentKey(const Record &record)
{
    std::string key = record.displayName;
    for (const Field &field : record.fields) {
        if (automation::equalsIgnoreAsciiCase(field.name, AddressBookClient::UidField))
            continue;
        key += '\x1e';
        key += field.name;
        key += '\x1f';
        key += field.value;
    }
    return key;
}

std::uint64_t fnv1a(std::string_view text, std::uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// 16 bytes as a UUID of the given version (RFC 9562 layout).
std::string uuidText(std::array<unsigned char, 16> bytes, int version)
{
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | (version << 4));
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text = "urn:uuid:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += Hex[bytes[i] >> 4];
        text += Hex[bytes[i] & 0x0f];
    }
    return text;
}

// A UID that an entry of a book nobody may change keeps while its content
// does: made from the book's name and the entry's content.
std::string derivedUid(const std::string &bookName, const Record &record)
{
    const std::string content = bookName + '\x1d' + contentKey(record);
    const std::uint64_t first = fnv1a(content, 0xcbf29ce484222325ULL);
    const std::uint64_t second = fnv1a(content, first ^ 0x9e3779b97f4a7c15ULL);
    std::array<unsigned char, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[std::size_t(i)] = static_cast<unsigned char>(first >> (8 * i));
        bytes[std::size_t(8 + i)] = static_cast<unsigned char>(second >> (8 * i));
    }
    return uuidText(bytes, 8);
}

} // namespace

std::string AddressBookClient::newUid()
{
    std::random_device random;
    std::array<unsigned char, 16> bytes{};
    for (unsigned char &byte : bytes)
        byte = static_cast<unsigned char>(random());
    return uuidText(bytes, 4);
}

std::vector<AddressBookClient::Held> AddressBookClient::readEntries(const Variant &book) const
{
    const Variant entries = book.get("AddressBookEntries");
    const std::int32_t count = toInt32(entries.get("Count"));
    std::vector<Held> held;
    held.reserve(std::size_t(std::max(count, 0)));
    for (std::int32_t i = 1; i <= count; ++i) {
        Held one{entries.call("Item", {Variant(i)}), {}};
        one.record.displayName = toText(one.entry.get("DisplayName"));
        const Variant fields = one.entry.get("Fields");
        const std::int32_t fieldCount = toInt32(fields.get("Count"));
        one.record.fields.reserve(std::size_t(std::max(fieldCount, 0)));
        for (std::int32_t f = 1; f <= fieldCount; ++f) {
            const Variant field = fields.call("Item", {Variant(f)});
            one.record.fields.push_back({toText(field.get("Name")), toText(field.get("Value"))});
        }
        held.push_back(std::move(one));
    }
    return held;
}

std::vector<Record> AddressBookClient::readBook(const std::string &name, bool giveUids) const
{
    const Variant book = findBook(name);
    if (book.isEmpty())
        throw Refusal("There is no address book \"" + name + "\"");
    std::vector<Held> held = readEntries(book);
    std::vector<Record> records;
    records.reserve(held.size());
    if (giveUids) {
        const bool changeable = toInt32(book.get("ObjType")) != SystemBookObjType;
        std::optional<automation::CommandScope> command;
        for (Held &one : held) {
            if (hasUid(one.record))
                continue;
            if (!changeable) {
                one.record.fields.push_back({UidField, derivedUid(name, one.record)});
                continue;
            }
            if (!command)
                command.emplace();
            const std::string uid = newUid();
            one.entry.get("Fields").invoke("Add", {Variant(UidField), Variant(FieldType), Variant(uid)});
            one.record.fields.push_back({UidField, uid});
        }
        if (command)
            command->finish();
    }
    for (Held &one : held)
        records.push_back(std::move(one.record));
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

void AddressBookClient::rewriteFields(Held &held, const Record &record) const
{
    const Variant fields = held.entry.get("Fields");
    const std::vector<Field> &old = held.record.fields;
    const std::vector<Field> &now = record.fields;
    // Fields of the same name at the same place keep their row and take the
    // new value; the rest of the old ones go, the rest of the new ones come.
    std::size_t same = 0;
    while (same < old.size() && same < now.size() && old[same].name == now[same].name)
        ++same;
    for (std::size_t i = 0; i < same; ++i)
        if (old[i].value != now[i].value)
            fields.call("Item", {Variant(std::int32_t(i + 1))}).put("Value", Variant(now[i].value));
    std::vector<Variant> gone;
    for (std::size_t i = same; i < old.size(); ++i)
        gone.push_back(fields.call("Item", {Variant(std::int32_t(i + 1))}));
    for (const Variant &field : gone)
        field.invoke("Delete");
    for (std::size_t i = same; i < now.size(); ++i)
        fields.invoke("Add", {Variant(now[i].name), Variant(FieldType), Variant(now[i].value)});
    held.record.fields = now;
}

AddressBookClient::ImportCounts AddressBookClient::importRecords(const std::string &bookName,
                                                                 const std::vector<Record> &records,
                                                                 const Progress &progress) const
{
    // One whole user command: a server that keeps it whole makes every
    // change at its end, or none when the command fails or the process
    // dies, and makes them durable once.
    automation::CommandScope command(automation::CommandScope::Kind::Whole);
    const bool whole = command.whole();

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

    std::vector<Held> held;
    if (!madeBook)
        held = readEntries(book);
    std::unordered_map<std::string, std::size_t> byUid;
    std::unordered_map<std::string, std::size_t> byContent;
    const auto know = [&](std::size_t index) {
        const Record &record = held[index].record;
        if (const std::string *uid = record.field(UidField); uid && !uid->empty())
            byUid.insert_or_assign(*uid, index);
        byContent.insert_or_assign(contentKey(record), index);
    };
    for (std::size_t i = 0; i < held.size(); ++i)
        know(i);

    const Variant entries = book.get("AddressBookEntries");
    std::int32_t count = std::int32_t(held.size());
    ImportCounts counts;
    // The way back for a server that does not keep the command whole.
    std::vector<std::function<void()>> undo;
    const auto add = [&](const Record &record) {
        Held one{addEntry(entries, record, count), record};
        ++count;
        const Variant fields = one.entry.get("Fields");
        for (const Field &field : record.fields)
            fields.invoke("Add", {Variant(field.name), Variant(FieldType), Variant(field.value)});
        if (!whole)
            undo.push_back([entry = one.entry] { entry.invoke("Delete"); });
        held.push_back(std::move(one));
        know(held.size() - 1);
        return held.size() - 1;
    };
    try {
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record &record = records[i];
            if (hasUid(record)) {
                const auto found = byUid.find(*record.field(UidField));
                if (found == byUid.end()) {
                    add(record);
                    ++counts.added;
                } else if (Held &known = held[found->second];
                           known.record.displayName == record.displayName && known.record.fields == record.fields) {
                    ++counts.unchanged;
                } else if (known.record.displayName == record.displayName) {
                    if (!whole)
                        undo.push_back([this, &held, index = found->second, old = known.record] {
                            rewriteFields(held[index], old);
                        });
                    byContent.erase(contentKey(known.record));
                    rewriteFields(known, record);
                    know(found->second);
                    ++counts.updated;
                } else {
                    // A new display name: an entry cannot be renamed, so it
                    // is made again (last in the book).
                    const Record old = known.record;
                    known.entry.invoke("Delete");
                    --count;
                    byContent.erase(contentKey(old));
                    byUid.erase(found);
                    if (!whole)
                        undo.push_back([&, old] { add(old); });
                    add(record);
                    ++counts.updated;
                }
            } else if (byContent.contains(contentKey(record))) {
                ++counts.unchanged;
            } else {
                Record given = record;
                given.fields.push_back({UidField, newUid()});
                add(given);
                ++counts.added;
            }
            if (progress)
                progress(i + 1, records.size());
        }
    } catch (...) {
        // Steps taken back add no steps of their own to what is undone.
        const std::vector<std::function<void()>> steps = std::move(undo);
        undo.clear();
        if (!whole) {
            // Undone in reverse, each step on its own: a server that failed
            // once may fail again, and what can be undone should be.
            if (madeBook) {
                try {
                    book.invoke("Delete");
                } catch (...) {
                }
            } else {
                for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
                    try {
                        (*step)();
                    } catch (...) {
                    }
                }
            }
        }
        throw;
    }
    command.finish();
    return counts;
}

} // namespace contacts
