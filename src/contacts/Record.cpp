/*
 * Looks up a record's field by name and trims blanks and control bytes off a display name's ends.
 */
#include "Record.h"

#include "automation/Text.h"

namespace contacts {

const std::string *Record::field(std::string_view name) const
{
    // The scan is linear, so with duplicate names the earliest field wins.
    for (const Field &f : fields)
        if (automation::equalsIgnoreAsciiCase(f.name, name))
            return &f.value;
    return nullptr;
}

std::string trimmedOfControls(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace contacts
