#include "StoreObject.h"

#include "ServerName.h"

namespace collab::objects {

const char *StoreObject::sourceName() const noexcept
{
    return ServerName;
}

} // namespace collab::objects
