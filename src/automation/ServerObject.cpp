/*
 * Gives ServerObject its reference counting and its dispatch entry points. idOfName and invoke
 * both search the member table, which is cached from members() on first use. invoke runs the
 * shared flag and argument-count checks before invokeMember, and turns anything that call throws
 * into a status code. The two argument readers turn a conversion Error into a StatusException
 * carrying Disp_E_TypeMismatch, which invoke then returns as the call's status.
 */
#include "ServerObject.h"

#include "Conversions.h"
#include "Error.h"
#include "Text.h"

#include <new>

namespace automation {

std::uint32_t ServerObject::addRef() noexcept
{
    return ++references_;
}

std::uint32_t ServerObject::release() noexcept
{
    // The count is read into a local before a possible delete, so nothing touches the object's
    // members after it is freed.
    const std::uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HResult ServerObject::idOfName(std::string_view name, DispId &id) noexcept
{
    for (const Member &member : memberTable()) {
        if (equalsIgnoreAsciiCase(name, member.name)) {
            id = member.id;
            return S_Ok;
        }
    }
    return Disp_E_UnknownName;
}

HResult ServerObject::invoke(DispId id, unsigned flags, std::span<Variant> args, Variant *result,
                             ExceptionInfo &exception) noexcept
{
    const Member *found = nullptr;
    for (const Member &member : memberTable()) {
        if (member.id == id) {
            found = &member;
            break;
        }
    }
    // A member that exists but is asked for in a way it does not allow, such as a put on a
    // get-only member, gets the same status as an unknown id.
    if (!found || (found->allowed & flags) == 0)
        return Disp_E_MemberNotFound;
    if (args.size() < found->minArguments || args.size() > found->maxArguments)
        return Disp_E_BadParamCount;
    try {
        invokeMember(id, flags, args, result);
        return S_Ok;
    } catch (const ServerException &e) {
        exception.source = sourceName();
        exception.description = e.what();
        exception.code = e.code();
    } catch (const StatusException &e) {
        if (result)
            result->clear();
        return e.code();
    } catch (const std::bad_alloc &) {
        if (result)
            result->clear();
        return E_OutOfMemory;
    } catch (const std::exception &e) {
        exception.source = sourceName();
        exception.description = e.what();
        exception.code = E_Fail;
    }
    if (result)
        result->clear();
    return Disp_E_Exception;
}

std::int32_t integerArgument(const Variant &argument)
{
    try {
        return toInt32(argument);
    } catch (const Error &) {
        throw StatusException(Disp_E_TypeMismatch);
    }
}

std::string stringArgument(const Variant &argument)
{
    const Variant &value = argument.dereferenced();
    if (value.type() == VarType::String)
        return value.string();
    try {
        return toText(value);
    } catch (const Error &) {
        throw StatusException(Disp_E_TypeMismatch);
    }
}

} // namespace automation
