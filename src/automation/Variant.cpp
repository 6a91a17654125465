/*
 * Implements Variant's out-of-line lifetime operations and the path from a receiver variant to a
 * Dispatch call. Each call runs receiverObject, which looks through by-reference variants, then
 * resolve, which turns a member name into a DispId. send then calls invoke and turns a failed
 * status into a thrown Error. Arguments are copied into an ArgumentList so servers get mutable
 * storage. Object references are dropped only after the variant is emptied, so code run by a
 * release never sees a stale pointer.
 */
#include "Variant.h"

#include "Dispatch.h"
#include "Error.h"
#include "Runtime.h"

#include <new>
#include <vector>

namespace automation {

const char *typeName(VarType type)
{
    switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Int32: return "Integer";
    case VarType::Bool: return "Boolean";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::String: return "String";
    case VarType::Object: return "Dispatch";
    case VarType::Error: return "Error";
    case VarType::Int32Ref: return "Integer ByRef";
    case VarType::VariantRef: return "Variant ByRef";
    }
    return "Unknown";
}

Variant::Variant(Dispatch *object) noexcept
{
    value_.object = object;
    // A null object leaves value_.object null with type Empty, so clear and the destructor never
    // try to release it.
    type_ = object ? VarType::Object : VarType::Empty;
    if (object)
        object->addRef();
}

Variant Variant::null() noexcept
{
    Variant v;
    v.type_ = VarType::Null;
    return v;
}

Variant Variant::error(HResult code) noexcept
{
    Variant v;
    v.type_ = VarType::Error;
    v.value_.code = code;
    return v;
}

Variant Variant::byRef(std::int32_t &target) noexcept
{
    Variant v;
    v.type_ = VarType::Int32Ref;
    v.value_.intRef = &target;
    return v;
}

Variant Variant::byRef(Variant &target) noexcept
{
    Variant v;
    v.type_ = VarType::VariantRef;
    v.value_.variantRef = &target;
    return v;
}

Variant Variant::adopt(Dispatch *object) noexcept
{
    Variant v;
    // Unlike the Dispatch constructor, no addRef is made: the caller's reference moves into the
    // variant, which releases it when cleared.
    if (object) {
        v.type_ = VarType::Object;
        v.value_.object = object;
    }
    return v;
}

Variant &Variant::operator=(const Variant &other) noexcept
{
    if (this != &other) {
        // Add the new reference before dropping the old one: other may be
        // reachable only through the object this variant releases.
        Variant copy(other);
        clear();
        moveFrom(copy);
    }
    return *this;
}

Variant &Variant::assignOverObject(Variant &&other) noexcept
{
    if (this == &other)
        return *this;
    // Moving other into a local first detaches its value before this variant releases its object.
    // That release may run code that reaches other, which by then is already Empty.
    Variant taken(std::move(other));
    clear();
    moveFrom(taken);
    return *this;
}

void Variant::shareFrom(const Variant &other) noexcept
{
    // The copy constructor has already copied the type and union bits; this adds what a plain copy
    // lacks, a copy of the text or one more reference to the object.
    if (type_ == VarType::String)
        text_ = other.text_;
    else if (type_ == VarType::Object)
        value_.object->addRef();
}

void Variant::releaseObject() noexcept
{
    Dispatch *object = value_.object;
    // The variant is emptied before the reference is dropped, so code the release runs that
    // reaches this variant finds it Empty instead of holding a pointer to a freed object.
    type_ = VarType::Empty;
    value_.object = nullptr;
    detail::releaseReference(object);
}

void Variant::clear() noexcept
{
    if (type_ == VarType::Object) {
        releaseObject();
    } else {
        type_ = VarType::Empty;
        value_.integer = 0;
        if (!text_.empty())
            text_ = std::string();
    }
}

void Variant::setText(std::string_view text)
{
    if (type_ == VarType::Object)
        releaseObject();
    text_.assign(text);
    type_ = VarType::String;
    value_.integer = 0;
}

const Variant &Variant::dereferenced() const noexcept
{
    const Variant *v = this;
    // Chains of VariantRef are followed to their end; a null VariantRef stops the walk at itself,
    // and an Int32Ref is returned as it is.
    while (v->type_ == VarType::VariantRef && v->value_.variantRef)
        v = v->value_.variantRef;
    return *v;
}

std::uint64_t Variant::itemIdentity() const noexcept
{
    Dispatch *held = dereferenced().object();
    return held ? held->itemIdentity() : 0;
}

bool operator==(const Variant &a, const Variant &b) noexcept
{
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Int32: return a.value_.integer == b.value_.integer;
    case VarType::Bool: return a.value_.boolean == b.value_.boolean;
    // Double and Date share the real field but never compare equal to each other, since the types
    // differ: Variant(1.0) against Variant(Date{1.0}) is false.
    case VarType::Double:
    case VarType::Date: return a.value_.real == b.value_.real;
    case VarType::Currency: return a.value_.currency == b.value_.currency;
    case VarType::String: return a.text_ == b.text_;
    case VarType::Object: return a.value_.object == b.value_.object;
    case VarType::Error: return a.value_.code == b.value_.code;
    case VarType::Int32Ref: return a.value_.intRef == b.value_.intRef;
    case VarType::VariantRef: return a.value_.variantRef == b.value_.variantRef;
    }
    return false;
}

namespace {

// Arguments are copied into mutable storage: the server may write through
// by-reference arguments, which point into the caller's own variables. Up
// to four live on the stack, constructed only as far as there are arguments.
class ArgumentList {
public:
    explicit ArgumentList(std::initializer_list<Variant> args)
    {
        if (args.size() <= InlineCount) {
            Variant *slot = reinterpret_cast<Variant *>(inline_);
            // count_ rises with each construction, so the destructor destroys exactly the slots
            // built. On the heap path count_ stays 0 and the vector destroys its own copies.
            for (const Variant &a : args)
                new (slot + count_++) Variant(a);
            span_ = std::span<Variant>(slot, count_);
        } else {
            heap_.assign(args.begin(), args.end());
            span_ = std::span<Variant>(heap_);
        }
    }
    ~ArgumentList()
    {
        Variant *slot = reinterpret_cast<Variant *>(inline_);
        for (std::size_t i = 0; i < count_; ++i)
            slot[i].~Variant();
    }
    // Copying is deleted because span_ may point into this object's own inline_ buffer.
    ArgumentList(const ArgumentList &) = delete;
    ArgumentList &operator=(const ArgumentList &) = delete;

    std::span<Variant> span() { return span_; }

private:
    static constexpr std::size_t InlineCount = 4;
    alignas(Variant) unsigned char inline_[InlineCount * sizeof(Variant)];
    std::size_t count_ = 0; // constructed in inline_
    std::vector<Variant> heap_;
    std::span<Variant> span_;
};

Dispatch *receiverObject(const Variant &receiver)
{
    const Variant &r = receiver.dereferenced();
    if (!r.isObject())
        throw Error::notAnObject();
    return r.object();
}

DispId resolve(Dispatch *object, std::string_view member)
{
    DispId id = 0;
    HResult status = object->idOfName(member, id);
    // Both lookup failures become an error that names the member; any other failing status is
    // reported from its code alone.
    if (status == Disp_E_UnknownName || status == Disp_E_MemberNotFound)
        throw Error::memberNotSupported(member);
    if (failed(status))
        throw Error::fromStatus(status);
    return id;
}

void send(Dispatch *object, DispId id, unsigned flags, std::span<Variant> args, Variant *result)
{
    ExceptionInfo exception;
    HResult status = object->invoke(id, flags, args, result, exception);
    if (!failed(status))
        return;
    if (result)
        result->clear();
    // A server exception keeps the server's description; when the server left the code at zero,
    // Disp_E_Exception itself is reported.
    if (status == Disp_E_Exception)
        throw Error::fromServerException(std::move(exception.description),
                                         exception.code ? exception.code : status);
    throw Error::fromStatus(status);
}

unsigned flagsFor(std::size_t argumentCount)
{
    // With no arguments a call may be a property read as well as a method, as get sends it; with
    // arguments it is sent as a method only.
    return argumentCount == 0 ? (Method | PropertyGet) : Method;
}

// Keeps the receiver alive for the length of one call: the target of an
// assignment may hold the only reference to it.
class Hold {
public:
    explicit Hold(Dispatch *object) : object_(object) { object_->addRef(); }
    ~Hold() { detail::releaseReference(object_); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    Dispatch *object_;
};

void assignResult(Variant &target, const Variant &receiver, std::string_view member,
                  std::initializer_list<Variant> args)
{
    Dispatch *object = receiverObject(receiver);
    Hold hold(object);
    // Resolving before target.clear() means an unknown member leaves target as it was. Once the
    // request is sent, a failure leaves target Empty, since the result goes to a local and reaches
    // target only on success.
    DispId id = resolve(object, member);
    ArgumentList argv(args);
    target.clear();
    Variant result;
    send(object, id, flagsFor(args.size()), argv.span(), &result);
    target = std::move(result);
}

} // namespace

Variant Variant::get(std::string_view member) const
{
    Dispatch *object = receiverObject(*this);
    DispId id = resolve(object, member);
    Variant result;
    send(object, id, Method | PropertyGet, {}, &result);
    return result;
}

Variant Variant::property(std::string_view member) const
{
    Dispatch *object = receiverObject(*this);
    DispId id = resolve(object, member);
    Variant result;
    send(object, id, PropertyGet, {}, &result);
    return result;
}

Variant Variant::call(std::string_view member, std::initializer_list<Variant> args) const
{
    Dispatch *object = receiverObject(*this);
    DispId id = resolve(object, member);
    ArgumentList argv(args);
    Variant result;
    send(object, id, flagsFor(args.size()), argv.span(), &result);
    return result;
}

void Variant::invoke(std::string_view member, std::initializer_list<Variant> args) const
{
    Dispatch *object = receiverObject(*this);
    DispId id = resolve(object, member);
    ArgumentList argv(args);
    send(object, id, Method, argv.span(), nullptr);
}

void Variant::put(std::string_view member, const Variant &value) const
{
    Dispatch *object = receiverObject(*this);
    DispId id = resolve(object, member);
    // The value is copied into a local because the server receives a mutable span and may change
    // its argument.
    Variant argument = value;
    send(object, id, PropertyPut, std::span<Variant>(&argument, 1), nullptr);
}

void assignGet(Variant &target, const Variant &receiver, std::string_view member)
{
    assignResult(target, receiver, member, {});
}

void assignCall(Variant &target, const Variant &receiver, std::string_view member,
                std::initializer_list<Variant> args)
{
    assignResult(target, receiver, member, args);
}

} // namespace automation
