/*
 * Turns an automation Item argument into a zero-based position, accepting only 1 to count.
 */
#include "ItemIndex.h"

#include "automation/ServerObject.h"

#include <string>

namespace collab::objects {

std::size_t itemIndex(const automation::Variant &argument, std::size_t count, const char *itemNoun,
                      const char *collectionNoun)
{
    // A plain integer is what callers pass nearly always.
    const std::int32_t index = argument.type() == automation::VarType::Int32 ? argument.int32()
                                                                            : automation::integerArgument(argument);
    // Example: with count 6, index 3 returns 2, while 0, -1 or 7 throw. Rejecting values below 1
    // first keeps a negative index from wrapping when cast.
    if (index < 1 || static_cast<std::size_t>(index) > count)
        throw automation::ServerException("There is no " + std::string(itemNoun) + " " + std::to_string(index) +
                                          "; the " + collectionNoun + " holds " + std::to_string(count));
    return static_cast<std::size_t>(index - 1);
}

} // namespace collab::objects
