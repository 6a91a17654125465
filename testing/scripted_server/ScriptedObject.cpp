/*
 * Implements the single object type behind every handle the scripted server gives out, whose kind
 * picks a member table and a branch of invokeMember. Each invoke takes the shared state's mutex
 * and numbers the call. When recording or scripting is on, it also describes the call as a Call,
 * stores it, and asks the state for a reply that replaces running it. Otherwise the call goes to
 * the base class's invoke. Objects hold identities rather than pointers and resolve them on every
 * use through book(), entry(), field() and definition(). Per-object position hints usually make
 * that lookup a single comparison, and make() passes the hints on to each new object.
 */
#include "ScriptedObject.h"

#include <automation/Text.h>

namespace scripted {

using automation::DispId;
using automation::HResult;
using automation::ServerException;
using automation::StatusException;
using automation::Variant;
using automation::VarType;

namespace {

// Dispatch ids are shared across kinds: Count, Item, Add, Name and Delete mean the matching member
// in every table that lists them, and the branches below key on kind first, then on id.
enum MemberId : DispId {
    Login = 1,
    RootAccount,
    AddressBooks,
    Count,
    Item,
    Add,
    Name,
    ObjType,
    AddressBookEntries,
    FieldDefinitions,
    Delete,
    DisplayName,
    Fields,
    Value,
    Type,
};

// Getters carry both Method and PropertyGet, so a caller may reach them either as a property or as
// a method call.
constexpr unsigned Get = automation::Method | automation::PropertyGet;
constexpr unsigned Run = automation::Method;

using Member = automation::ServerObject::Member;

// members() picks one of these tables by kind_; the Object kind gets none.
constexpr Member SessionMembers[] = {{"Login", Login, Run, 0, 1}, {"RootAccount", RootAccount, Get, 0, 0}};
constexpr Member AccountMembers[] = {{"AddressBooks", AddressBooks, Get, 0, 0}};
constexpr Member BooksMembers[] = {{"Count", Count, Get, 0, 0}, {"Item", Item, Get, 1, 1}, {"Add", Add, Run, 1, 1}};
constexpr Member BookMembers[] = {{"Name", Name, Get, 0, 0},
                                  {"ObjType", ObjType, Get, 0, 0},
                                  {"AddressBookEntries", AddressBookEntries, Get, 0, 0},
                                  {"FieldDefinitions", FieldDefinitions, Get, 0, 0},
                                  {"Delete", Delete, Run, 0, 0}};
constexpr Member EntriesMembers[] = {{"Count", Count, Get, 0, 0}, {"Item", Item, Get, 1, 1}, {"Add", Add, Run, 1, 1}};
constexpr Member EntryMembers[] = {
    {"DisplayName", DisplayName, Get, 0, 0}, {"Fields", Fields, Get, 0, 0}, {"Delete", Delete, Run, 0, 0}};
constexpr Member FieldsMembers[] = {{"Count", Count, Get, 0, 0}, {"Item", Item, Get, 1, 1}, {"Add", Add, Run, 3, 3}};
// Only Value also takes PropertyPut; run() tells a get from a put by the flags.
constexpr Member FieldMembers[] = {{"Name", Name, Get, 0, 0},
                                   {"Value", Value, Get | automation::PropertyPut, 0, 1},
                                   {"Delete", Delete, Run, 0, 0}};
constexpr Member DefinitionsMembers[] = {
    {"Count", Count, Get, 0, 0}, {"Item", Item, Get, 1, 1}, {"Add", Add, Run, 2, 2}};
constexpr Member DefinitionMembers[] = {{"Name", Name, Get, 0, 0}, {"Type", Type, Get, 0, 0}};

// Looks an item up by identity, trying the hinted position first and scanning otherwise; a hit
// moves the hint. Example: the hint is 2, but an erase moved the item to index 1, so the fast
// check fails, the scan finds it and sets the hint to 1. Identity 0 stands for no item and never
// matches.
template <class T>
T *find(std::vector<T> &items, Identity::Value id, std::size_t &hint)
{
    if (id == 0)
        return nullptr;
    if (hint < items.size() && items[hint].identity.peek() == id)
        return &items[hint];
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].identity.peek() == id) {
            hint = i;
            return &items[i];
        }
    }
    return nullptr;
}

// Turns a failed lookup into the E_ItemGone error a caller sees once a model item was deleted,
// whether by Delete or by a test.
template <class T>
T &present(T *item, const char *what)
{
    if (!item)
        throw ServerException(std::string("The ") + what + " no longer exists", automation::E_ItemGone);
    return *item;
}

// The item an Item(index) call names; position receives its 0-based place.
template <class T>
T &itemAt(std::vector<T> &items, const Variant &argument, std::size_t &position)
{
    // Item takes a 1-based index. Example: Item(2) on three items yields items[1] and sets
    // position to 1, while Item(0) or Item(4) throws with the count in the description. Callers
    // pass their hint as position, so the next lookup starts at that place.
    const std::int32_t index = automation::integerArgument(argument);
    if (index < 1 || static_cast<std::size_t>(index) > items.size())
        throw ServerException("Invalid index " + std::to_string(index) + ": the collection holds " +
                              std::to_string(items.size()) + " items");
    position = static_cast<std::size_t>(index - 1);
    return items[position];
}

template <class T>
void erase(std::vector<T> &items, T &item)
{
    // item must be an element of items, because its place is computed as its distance from the
    // vector's start.
    items.erase(items.begin() + (&item - items.data()));
}

// A null result means the caller wants no value; the count is narrowed to 32 bits for the variant.
void countInto(Variant *result, std::size_t count)
{
    if (result)
        *result = Variant(static_cast<std::int32_t>(count));
}

Variant snapshot(const Variant &argument, std::string &objectKind)
{
    // Records what an argument held at call time: a pointed-to 32-bit integer is copied out. An
    // object is kept only as its kind name, with "Object" for ones this server did not make, and
    // an empty value.
    const Variant &value = argument.dereferenced();
    if (value.type() == VarType::Int32Ref)
        return Variant(*value.int32Ref());
    if (value.isObject()) {
        auto *ours = dynamic_cast<ScriptedObject *>(value.object());
        objectKind = ours ? ScriptedObject::kindName(ours->kind()) : "Object";
        return Variant();
    }
    return value;
}

} // namespace

// Every object counts itself in the shared state from construction to destruction; liveObjects()
// reports that count.
ScriptedObject::ScriptedObject(std::shared_ptr<ServerState> state, Kind kind, Path path)
    : state_(std::move(state)), kind_(kind), path_(path)
{
    ++state_->liveObjects;
}

ScriptedObject::~ScriptedObject()
{
    --state_->liveObjects;
}

// These names are the receivers in recorded calls and in detail(); the trailing return covers
// values outside the enumeration.
const char *ScriptedObject::kindName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::Session: return "Session";
    case Kind::Account: return "Account";
    case Kind::Books: return "Books";
    case Kind::Book: return "Book";
    case Kind::Entries: return "Entries";
    case Kind::Entry: return "Entry";
    case Kind::Fields: return "Fields";
    case Kind::Field: return "Field";
    case Kind::Definitions: return "Definitions";
    case Kind::Definition: return "Definition";
    case Kind::Object: return "Object";
    }
    return "Object";
}

std::span<const automation::ServerObject::Member> ScriptedObject::members() const noexcept
{
    switch (kind_) {
    case Kind::Session: return SessionMembers;
    case Kind::Account: return AccountMembers;
    case Kind::Books: return BooksMembers;
    case Kind::Book: return BookMembers;
    case Kind::Entries: return EntriesMembers;
    case Kind::Entry: return EntryMembers;
    case Kind::Fields: return FieldsMembers;
    case Kind::Field: return FieldMembers;
    case Kind::Definitions: return DefinitionsMembers;
    case Kind::Definition: return DefinitionMembers;
    case Kind::Object: return {};
    }
    return {};
}

// Resolves the name through the base tables under the state's mutex, then remembers it exactly as
// spelled for describe(). A failed copy reports E_OutOfMemory, because this method may not throw.
HResult ScriptedObject::idOfName(std::string_view name, DispId &id) noexcept
{
    std::lock_guard lock(state_->mutex);
    HResult status = ServerObject::idOfName(name, id);
    if (status == automation::S_Ok) {
        try {
            resolvedName_.assign(name);
            resolvedId_ = id;
        } catch (...) {
            return automation::E_OutOfMemory;
        }
    }
    return status;
}

HResult ScriptedObject::invoke(DispId id, unsigned flags, std::span<Variant> args, Variant *result,
                               automation::ExceptionInfo &exception) noexcept
{
    std::lock_guard lock(state_->mutex);
    try {
        // Every call takes an index, recorded or not, so call-number rules and scripts count all
        // calls since the server started.
        const std::size_t index = state_->received++;
        // Unrecorded and unscripted, a call need not be described: benchmarks run this way.
        if (state_->recording || state_->scripted()) {
            Call call = describe(id, flags, args);
            if (state_->recording)
                state_->calls.push_back(call);
            // A reply found here replaces the call entirely, and the model is left untouched.
            if (std::optional<Reply> reply = state_->replyFor(call, index))
                return answer(*reply, result, exception);
        }
    } catch (...) {
        // Any exception from describing, recording or the script becomes E_Unexpected, because
        // invoke may not throw.
        return automation::E_Unexpected;
    }
    // Without a reply, the base class's invoke handles the call while the mutex taken above is
    // still held.
    return ServerObject::invoke(id, flags, args, result, exception);
}

// Definition objects also carry path_.item, but they fall to the default branch and report 0.
std::uint64_t ScriptedObject::itemIdentity() noexcept
{
    switch (kind_) {
    case Kind::Book: return path_.book;
    case Kind::Entry: return path_.entry;
    case Kind::Field: return path_.item;
    default: return 0;
    }
}

HResult ScriptedObject::answer(const Reply &reply, Variant *result, automation::ExceptionInfo &exception)
{
    switch (reply.kind()) {
    // A scripted failure is reported as an exception whose source is this server's name and whose
    // code is the reply's code.
    case Reply::Kind::Fail:
        exception.source = sourceName();
        exception.description = reply.description();
        exception.code = reply.code();
        return automation::Disp_E_Exception;
    case Reply::Kind::Status:
        return reply.code();
    case Reply::Kind::Value:
        if (result)
            *result = reply.value();
        return automation::S_Ok;
    // Each Object reply makes a new member-less object, which is counted in liveObjects until
    // released.
    case Reply::Kind::Object:
        if (result)
            *result = make(Kind::Object, {});
        return automation::S_Ok;
    }
    return automation::E_Unexpected;
}

Call ScriptedObject::describe(DispId id, unsigned flags, std::span<Variant> args)
{
    Call call;
    call.receiver = kindName(kind_);
    call.receiverDetail = detail();
    // Only the last resolved id reuses the caller's spelling. Any other id takes its name from the
    // kind's table, or stays as "#" and the number, e.g. "#99" for an id no table lists.
    if (id == resolvedId_) {
        call.member = resolvedName_;
    } else {
        call.member = "#" + std::to_string(id);
        for (const Member &member : members())
            if (member.id == id)
                call.member = member.name;
    }
    call.flags = flags;
    for (const Variant &argument : args) {
        Argument recorded;
        // sentAs keeps the type as passed, before snapshot() follows a reference.
        recorded.sentAs = argument.type();
        recorded.value = snapshot(argument, recorded.objectKind);
        call.args.push_back(std::move(recorded));
    }
    return call;
}

// Builds receiver text such as Field[Personal/Ann/Phone] from the current model. When the item is
// gone, the last text found stays in lastDetail_, so calls on a deleted item still show its old
// names. An item never found shows empty brackets, and kinds without a model item return the bare
// kind name.
std::string ScriptedObject::detail()
{
    Book *b = find(state_->books, path_.book, bookHint_);
    Entry *e = b ? find(b->entries, path_.entry, entryHint_) : nullptr;
    switch (kind_) {
    case Kind::Book:
    case Kind::Entries:
    case Kind::Definitions:
        if (b)
            lastDetail_ = b->name;
        break;
    case Kind::Entry:
    case Kind::Fields:
        if (e)
            lastDetail_ = b->name + "/" + e->displayName;
        break;
    case Kind::Field:
        if (Field *f = e ? find(e->fields, path_.item, itemHint_) : nullptr)
            lastDetail_ = b->name + "/" + e->displayName + "/" + f->name;
        break;
    case Kind::Definition:
        if (Definition *d = b ? find(b->definitions, path_.item, itemHint_) : nullptr)
            lastDetail_ = b->name + "/" + d->name;
        break;
    default:
        return kindName(kind_);
    }
    return std::string(kindName(kind_)) + "[" + lastDetail_ + "]";
}

// Each accessor resolves the chain from the top (entry() finds the book first), so deleting a book
// makes its entries and fields fail too.
Book &ScriptedObject::book()
{
    return present(find(state_->books, path_.book, bookHint_), "address book");
}

Entry &ScriptedObject::entry()
{
    return present(find(book().entries, path_.entry, entryHint_), "entry");
}

Field &ScriptedObject::field()
{
    return present(find(entry().fields, path_.item, itemHint_), "field");
}

Definition &ScriptedObject::definition()
{
    return present(find(book().definitions, path_.item, itemHint_), "field definition");
}

// Creates the object a getter returns. It inherits this object's hints, so its first lookup tries
// where this one last found items. It calls detail() at once, so lastDetail_ holds the names even
// if the item is deleted before the first call.
Variant ScriptedObject::make(Kind kind, Path path) const
{
    auto *object = new ScriptedObject(state_, kind, path);
    object->bookHint_ = bookHint_;
    object->entryHint_ = entryHint_;
    object->itemHint_ = itemHint_;
    object->detail();
    return Variant::adopt(object);
}

// Sessions and accounts hold no model item. Login only marks the session, RootAccount needs that
// mark, and every Account member returns the Books collection. Collections go to runCollection and
// items go to run.
void ScriptedObject::invokeMember(DispId id, unsigned flags, std::span<Variant> args, Variant *result)
{
    switch (kind_) {
    case Kind::Session:
        if (id == Login) {
            loggedIn_ = true;
        } else {
            if (!loggedIn_)
                throw ServerException("Not logged in");
            setResult(result, make(Kind::Account, {}));
        }
        return;
    case Kind::Account:
        setResult(result, make(Kind::Books, {}));
        return;
    case Kind::Books:
    case Kind::Entries:
    case Kind::Fields:
    case Kind::Definitions:
        runCollection(id, args, result);
        return;
    default:
        run(id, flags, args, result);
        return;
    }
}

// Each collection answers Count and Item and treats any other member as Add. Add appends to the
// model, points the matching hint at the new last element, and returns an object for it.
void ScriptedObject::runCollection(DispId id, std::span<Variant> args, Variant *result)
{
    switch (kind_) {
    case Kind::Books: {
        std::vector<Book> &books = state_->books;
        if (id == Count)
            return countInto(result, books.size());
        if (id == Item) {
            Book &b = itemAt(books, args[0], bookHint_);
            return setResult(result, make(Kind::Book, {b.identity.value()}));
        }
        // A new book gets the constructor's defaults: objType 1, no entries and no definitions.
        books.push_back(Book{automation::stringArgument(args[0])});
        bookHint_ = books.size() - 1;
        return setResult(result, make(Kind::Book, {books.back().identity.value()}));
    }
    case Kind::Entries: {
        std::vector<Entry> &entries = book().entries;
        if (id == Count)
            return countInto(result, entries.size());
        if (id == Item) {
            Entry &e = itemAt(entries, args[0], entryHint_);
            return setResult(result, make(Kind::Entry, {path_.book, e.identity.value()}));
        }
        entries.push_back(Entry{automation::stringArgument(args[0])});
        entryHint_ = entries.size() - 1;
        return setResult(result, make(Kind::Entry, {path_.book, entries.back().identity.value()}));
    }
    case Kind::Fields: {
        std::vector<Field> &fields = entry().fields;
        if (id == Count)
            return countInto(result, fields.size());
        if (id == Item) {
            Field &f = itemAt(fields, args[0], itemHint_);
            return setResult(result, make(Kind::Field, {path_.book, path_.entry, f.identity.value()}));
        }
        // Fields.Add takes the name from the first argument, the type from the second and the
        // value from the third, which is stored as text.
        fields.push_back(Field{automation::stringArgument(args[0]), Variant(automation::stringArgument(args[2])),
                               automation::integerArgument(args[1])});
        itemHint_ = fields.size() - 1;
        return setResult(result, make(Kind::Field, {path_.book, path_.entry, fields.back().identity.value()}));
    }
    default: {
        std::vector<Definition> &definitions = book().definitions;
        if (id == Count)
            return countInto(result, definitions.size());
        if (id == Item) {
            Definition &d = itemAt(definitions, args[0], itemHint_);
            // Definition paths leave entry at 0, because a definition belongs to the book
            // directly.
            return setResult(result, make(Kind::Definition, {path_.book, 0, d.identity.value()}));
        }
        std::string name = automation::stringArgument(args[0]);
        const std::int32_t type = automation::integerArgument(args[1]);
        // Names are compared ignoring ASCII case, so with Phone present, adding PHONE throws and
        // the model is unchanged.
        for (const Definition &d : definitions)
            if (automation::equalsIgnoreAsciiCase(d.name, name))
                throw ServerException("A field definition named '" + name + "' already exists");
        definitions.push_back(Definition{std::move(name), type});
        itemHint_ = definitions.size() - 1;
        return setResult(result, make(Kind::Definition, {path_.book, 0, definitions.back().identity.value()}));
    }
    }
}

// Each branch first resolves its item, throwing if it is gone, then answers getters from it. Any
// member without its own case is Delete, which erases the item from its vector.
void ScriptedObject::run(DispId id, unsigned flags, std::span<Variant> args, Variant *result)
{
    switch (kind_) {
    case Kind::Book: {
        Book &b = book();
        switch (id) {
        case Name: return setResult(result, Variant(b.name));
        case ObjType: return setResult(result, Variant(static_cast<std::int32_t>(b.objType)));
        // The Entries and Definitions objects reuse this book's path, so they follow the same
        // book.
        case AddressBookEntries: return setResult(result, make(Kind::Entries, path_));
        case FieldDefinitions: return setResult(result, make(Kind::Definitions, path_));
        default: return erase(state_->books, b);
        }
    }
    case Kind::Entry: {
        Entry &e = entry();
        switch (id) {
        case DisplayName: return setResult(result, Variant(e.displayName));
        case Fields: return setResult(result, make(Kind::Fields, path_));
        default: return erase(book().entries, e);
        }
    }
    case Kind::Field: {
        Field &f = field();
        switch (id) {
        case Name: return setResult(result, Variant(f.name));
        case Value:
            // A put needs exactly one argument and stores it as text. A get takes none and returns
            // the stored variant unchanged, so odd values a test set come back as they are.
            if (flags & automation::PropertyPut) {
                if (args.size() != 1)
                    throw StatusException(automation::Disp_E_BadParamCount);
                f.value = Variant(automation::stringArgument(args[0]));
                return;
            }
            if (!args.empty())
                throw StatusException(automation::Disp_E_BadParamCount);
            return setResult(result, f.value);
        default: return erase(entry().fields, f);
        }
    }
    default: {
        // Definition members are only Name and Type, so every other id returns the type.
        Definition &d = definition();
        if (id == Name)
            return setResult(result, Variant(d.name));
        return setResult(result, Variant(static_cast<std::int32_t>(d.type)));
    }
    }
}

} // namespace scripted
