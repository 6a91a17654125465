/*
 * Builds an address book out of in-memory objects and times display-refresh walks over it.
 * plainObjectBook creates every entry, field collection and field up front. Each holder or
 * collection keeps one reference to each child and releases it in its destructor. Each property
 * read adds a reference, which the returned Variant adopts. timePlainCalls repeats whole walks
 * over a 1,000-entry book until the asked number of calls is reached, then scales the elapsed time
 * to exactly that number.
 */
#include "PlainObjectBook.h"

#include "BenchBooks.h"

#include "automation/Runtime.h"
#include "automation/ServerObject.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace benchbooks {

namespace {

using automation::DispId;
using automation::ServerObject;
using automation::Variant;

// Objects own their children and live as long as the book is held: the
// walk's references only count.
class PlainField final : public ServerObject {
public:
    PlainField(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {
            {"Name", 1, automation::PropertyGet, 0, 0},
            {"Value", 2, automation::PropertyGet, 0, 0},
        };
        return table;
    }
    void invokeMember(DispId id, unsigned, std::span<Variant>, Variant *result) override
    {
        // DispId 1 answers Name; any other id answers Value.
        setResult(result, id == 1 ? name_ : value_);
    }

private:
    std::string name_;
    std::string value_;
};

// A collection: Count, and Item(position from 1).
template <typename Child>
class PlainCollection final : public ServerObject {
public:
    std::vector<Child *> items;

    ~PlainCollection() override
    {
        for (Child *item : items)
            item->release();
    }

protected:
    std::span<const Member> members() const noexcept override
    {
        static const Member table[] = {
            {"Count", 1, automation::PropertyGet, 0, 0},
            {"Item", 2, automation::Method | automation::PropertyGet, 1, 1},
        };
        return table;
    }
    void invokeMember(DispId id, unsigned, std::span<Variant> args, Variant *result) override
    {
        if (id == 1) {
            setResult(result, Variant(static_cast<std::int32_t>(items.size())));
            return;
        }
        // Item's positions are one-based: with 8 items, 1 to 8 are valid, and position 8 reads
        // items[7]; 0 or 9 throws Disp_E_BadIndex.
        const std::int32_t position = automation::integerArgument(args[0]);
        if (position < 1 || static_cast<std::size_t>(position) > items.size())
            throw automation::StatusException(automation::Disp_E_BadIndex);
        Child *item = items[static_cast<std::size_t>(position - 1)];
        // The result adopts a reference of its own, so the collection's reference stays until its
        // destructor releases it.
        item->addRef();
        setResult(result, Variant::adopt(item));
    }
};

// An object with one object-valued property.
class PlainHolder final : public ServerObject {
public:
    // The single member is given DispId 1 under the given name, and the holder takes over the
    // caller's reference to held.
    PlainHolder(const char *member, ServerObject *held) : member_{member, 1, automation::PropertyGet, 0, 0}, held_(held) {}
    ~PlainHolder() override { held_->release(); }

protected:
    std::span<const Member> members() const noexcept override { return {&member_, 1}; }
    // With one member, every call answers the held object, whatever the id.
    void invokeMember(DispId, unsigned, std::span<Variant>, Variant *result) override
    {
        held_->addRef();
        setResult(result, Variant::adopt(held_));
    }

private:
    Member member_;
    ServerObject *held_;
};

} // namespace

Variant plainObjectBook(int entries)
{
    auto *book = new PlainCollection<PlainHolder>;
    // Entries are numbered from 1, and that number is what fieldValue receives.
    for (int e = 1; e <= entries; ++e) {
        auto *fields = new PlainCollection<PlainField>;
        for (int f = 0; f < FieldsPerEntry; ++f)
            fields->items.push_back(new PlainField(fieldName(f), fieldValue(e, f)));
        book->items.push_back(new PlainHolder("Fields", fields));
    }
    return Variant::adopt(new PlainHolder("AddressBookEntries", book));
}

double timePlainCalls(std::int64_t calls)
{
    automation::initialize();
    double seconds = 0;
    {
        const Variant book = plainObjectBook(1000);
        std::int64_t made = 0;
        const auto start = std::chrono::steady_clock::now();
        // Only whole walks are made, so made can pass calls: with 6,000 calls a walk and 10,000
        // asked, two walks make 12,000, and the time is scaled by 10,000/12,000.
        while (made < calls)
            made += refreshWalk(book);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() *
                  double(calls) / double(made);
    }
    automation::uninitialize();
    return seconds;
}

} // namespace benchbooks
