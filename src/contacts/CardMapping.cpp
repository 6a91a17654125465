#include "CardMapping.h"

#include "FormatError.h"

#include "automation/Text.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace contacts {

namespace {

using automation::equalsIgnoreAsciiCase;

bool isColumnField(std::string_view name)
{
    for (const char *column : {LastNameField, FirstNameField, PhoneField, EMailField})
        if (equalsIgnoreAsciiCase(name, column))
            return true;
    return false;
}

// The card's telephone for "Office Phone Number": the work one, else the
// preferred one, else the first. Export picks with the same rule, so it
// writes the column back into the property it came from.
template <typename Properties>
auto chosen(Properties &properties, std::string_view name, bool workFirst) -> decltype(&properties[0])
{
    decltype(&properties[0]) first = nullptr;
    decltype(&properties[0]) preferred = nullptr;
    for (auto &p : properties) {
        if (p.name != name)
            continue;
        if (workFirst && p.hasType("work"))
            return &p;
        if (!preferred && p.hasType("pref"))
            preferred = &p;
        if (!first)
            first = &p;
    }
    return preferred ? preferred : first;
}

std::string joined(const std::vector<std::string> &components)
{
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            out += ';';
        out += components[i];
    }
    return out;
}

bool isUpperName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool isGroupName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

std::string quotedIfNeeded(const std::string &value)
{
    return value.find_first_of(",;:=\"") != std::string::npos ? "\"" + value + "\"" : value;
}

} // namespace

std::string CardMapping::fieldName(const Property &property)
{
    std::string name = property.group.empty() ? property.name : property.group + '.' + property.name;
    for (const Parameter &parameter : property.parameters) {
        name += ';' + parameter.name + '=';
        for (std::size_t i = 0; i < parameter.values.size(); ++i)
            name += (i > 0 ? "," : "") + quotedIfNeeded(parameter.values[i]);
    }
    return name;
}

std::optional<Property> CardMapping::propertyOf(const Field &field)
{
    const std::string_view text = field.name;
    std::size_t nameEnd = text.find(';');
    if (nameEnd == std::string_view::npos)
        nameEnd = text.size();
    Property property;
    std::string_view name = text.substr(0, nameEnd);
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        property.group = std::string(name.substr(0, dot));
        name.remove_prefix(dot + 1);
        if (!isGroupName(property.group))
            return std::nullopt;
    }
    if (!isUpperName(name))
        return std::nullopt;
    property.name = std::string(name);
    std::size_t i = nameEnd;
    while (i < text.size()) {
        ++i; // the ';'
        const std::size_t equals = text.find('=', i);
        if (equals == std::string_view::npos)
            return std::nullopt;
        Parameter parameter{std::string(text.substr(i, equals - i)), {}};
        if (!isUpperName(parameter.name))
            return std::nullopt;
        i = equals + 1;
        std::string value;
        bool quoted = false;
        for (; i < text.size() && (quoted || text[i] != ';'); ++i) {
            if (text[i] == '"')
                quoted = !quoted;
            else if (text[i] == ',' && !quoted)
                parameter.values.push_back(std::exchange(value, {}));
            else
                value += text[i];
        }
        if (quoted)
            return std::nullopt;
        parameter.values.push_back(std::move(value));
        property.parameters.push_back(std::move(parameter));
    }
    property.value = field.value;
    return property;
}

Record CardMapping::toRecord(const Card &card, const std::string &file)
{
    std::string last, first;
    const Property *n = card.find("N");
    const Property *fn = card.find("FN");
    if (n) {
        const std::vector<std::string> components = splitComponents(n->value);
        last = unescapeText(components[0]);
        first = components.size() > 1 ? unescapeText(components[1]) : std::string();
    }
    if (last.empty() && first.empty() && fn)
        last = fn->value;
    last = trimmedOfControls(last);
    const Property *phone = chosen(card.properties, "TEL", true);
    const Property *email = chosen(card.properties, "EMAIL", false);

    Record record;
    record.line = card.line;
    record.displayName = last;
    if (record.displayName.empty() && fn)
        record.displayName = trimmedOfControls(fn->value);
    if (record.displayName.empty())
        if (const Property *org = card.find("ORG"))
            record.displayName = trimmedOfControls(unescapeText(splitComponents(org->value)[0]));
    if (record.displayName.empty() && email)
        record.displayName = trimmedOfControls(email->value);
    if (record.displayName.empty() && phone)
        record.displayName = trimmedOfControls(phone->value);
    if (record.displayName.empty())
        if (const Property *adr = card.find("ADR")) {
            std::string joined;
            for (const std::string &component : splitComponents(adr->value))
                if (std::string part = trimmedOfControls(unescapeText(component)); !part.empty())
                    joined += (joined.empty() ? "" : ", ") + part;
            record.displayName = joined;
        }
    if (record.displayName.empty())
        if (const Property *note = card.find("NOTE"))
            record.displayName = trimmedOfControls(note->value.substr(0, note->value.find('\n')));
    if (record.displayName.empty())
        throw FormatError(file, card.line, "a card without a name, organisation, e-mail, telephone, address or note");

    record.fields.push_back({LastNameField, last});
    record.fields.push_back({FirstNameField, first});
    if (phone)
        record.fields.push_back({PhoneField, phone->value});
    if (email)
        record.fields.push_back({EMailField, email->value});
    for (const Property &property : card.properties) {
        const auto *plainName = property.parameter("X-NAME");
        if (property.name == PlainFieldProperty && plainName && plainName->size() == 1 && property.group.empty() &&
            property.parameters.size() == 1)
            record.fields.push_back({plainName->front(), property.value});
        else
            record.fields.push_back({fieldName(property), property.value});
    }
    return record;
}

Card CardMapping::toCard(const Record &record, VCardVersion version)
{
    Card card;
    card.line = record.line;
    for (const Field &field : record.fields) {
        if (isColumnField(field.name))
            continue;
        if (std::optional<Property> property = propertyOf(field))
            card.properties.push_back(std::move(*property));
        else if (!field.value.empty())
            card.properties.push_back({{}, PlainFieldProperty, {{"X-NAME", {field.name}}}, field.value, 0});
    }
    const std::string none;
    const std::string *lastColumn = record.field(LastNameField);
    const std::string *firstColumn = record.field(FirstNameField);
    const std::string &last = lastColumn ? *lastColumn : none;
    const std::string &first = firstColumn ? *firstColumn : none;

    auto find = [&](std::string_view name) {
        return std::find_if(card.properties.begin(), card.properties.end(),
                            [&](const Property &p) { return p.name == name; });
    };
    const auto fn = find("FN");
    const bool hasFn = fn != card.properties.end();
    const std::string fnValue = hasFn ? fn->value : std::string();
    if (auto n = find("N"); n != card.properties.end()) {
        std::vector<std::string> components = splitComponents(n->value);
        components.resize(std::max<std::size_t>(components.size(), 5));
        const bool nameFromFn = components[0].empty() && components[1].empty() && first.empty() && last == fnValue;
        if (!nameFromFn) {
            if (lastColumn && trimmedOfControls(unescapeText(components[0])) != last)
                components[0] = escapeText(last);
            if (firstColumn && unescapeText(components[1]) != first)
                components[1] = escapeText(first);
            n->value = joined(components);
        }
    } else if (!hasFn || version == VCardVersion::V30) {
        card.properties.insert(card.properties.begin(),
                               Property{{}, "N", {}, escapeText(last) + ";" + escapeText(first) + ";;;", 0});
    }
    if (!hasFn) {
        std::string formatted = first.empty() ? last : last.empty() ? first : first + " " + last;
        if (formatted.empty())
            formatted = record.displayName;
        card.properties.insert(card.properties.begin(), Property{{}, "FN", {}, formatted, 0});
    }

    const std::string *phone = record.field(PhoneField);
    if (phone && !phone->empty()) {
        if (Property *tel = chosen(card.properties, "TEL", true))
            tel->value = *phone;
        else
            card.properties.push_back({{}, "TEL", {{"TYPE", {"work"}}}, *phone, 0});
    }
    const std::string *email = record.field(EMailField);
    if (email && !email->empty()) {
        if (Property *mail = chosen(card.properties, "EMAIL", false))
            mail->value = *email;
        else
            card.properties.push_back({{}, "EMAIL", {}, *email, 0});
    }
    return card;
}

} // namespace contacts
