#pragma once

#include "ScriptedServer.h"

#include <automation/Variant.h>

#include <string>
#include <vector>

// Builders for the scripted server's model, so that a test's books read as
// data.
namespace windowtest {

// Any variant for the value, so that a test can feed odd values (numbers,
// Null, objects) where the program expects text.
scripted::Field field(std::string name, automation::Variant value, int type = 0);
scripted::Entry entry(std::string displayName, std::vector<scripted::Field> fields);
scripted::Book book(std::string name, int objType, std::vector<scripted::Entry> entries);

// A full record under the last name: each value differs, so a swapped
// column or binding shows. A "Test Field" follows when testField is given.
scripted::Entry person(const std::string &last, const std::string &first, const std::string &testField = {});

} // namespace windowtest
