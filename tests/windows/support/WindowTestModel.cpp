/*
 * Thin wrappers move their arguments into the scripted model's constructors; person builds a fully
 * filled entry from two names.
 */
#include "support/WindowTestModel.h"

namespace windowtest {

scripted::Field field(std::string name, automation::Variant value, int type)
{
    return scripted::Field(std::move(name), std::move(value), type);
}

scripted::Entry entry(std::string displayName, std::vector<scripted::Field> fields)
{
    return scripted::Entry(std::move(displayName), std::move(fields));
}

scripted::Book book(std::string name, int objType, std::vector<scripted::Entry> entries)
{
    return scripted::Book(std::move(name), objType, std::move(entries));
}

scripted::Entry person(const std::string &last, const std::string &first, const std::string &testField)
{
    scripted::Entry e = entry(last, {field("Last Name", last), field("First Name", first),
                                     field("Office Phone Number", "555-" + last), field("User ID", first + "." + last),
                                     field("E-Mail Address", first + "@" + last + ".example")});
    // An empty testField adds nothing, which leaves the entry with five fields.
    if (!testField.empty())
        e.fields.push_back(field("Test Field", testField));
    return e;
}

} // namespace windowtest
