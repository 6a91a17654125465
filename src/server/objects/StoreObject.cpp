/*
 * Lets all store-backed objects share one failure coding and report under the server's name.
 */
#include "StoreObject.h"

#include "ServerName.h"
#include "store/StoreTexts.h"

namespace collab::objects {

automation::HResult StoreObject::invoke(automation::DispId id, unsigned flags, std::span<automation::Variant> args,
                                        automation::Variant *result, automation::ExceptionInfo &exception) noexcept
{
    return codeGone(ServerObject::invoke(id, flags, args, result, exception), exception);
}

automation::HResult StoreObject::codeGone(automation::HResult status, automation::ExceptionInfo &exception) noexcept
{
    // Only exception failures whose description the store's texts mark as gone get E_ItemGone; any
    // other status passes through unchanged.
    if (status == automation::Disp_E_Exception && store::texts::saysGone(exception.description))
        exception.code = automation::E_ItemGone;
    return status;
}

const char *StoreObject::sourceName() const noexcept
{
    return ServerName;
}

} // namespace collab::objects
