#include "CardMapping.h"

#include "CsvMapping.h"
#include "FormatError.h"

#include "automation/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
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

// A telephone that cannot take a call (a fax, a pager, a modem) fills
// "Office Phone Number" only when the card has no other.
bool takesCalls(const Property &p)
{
    for (const char *type : {"fax", "pager", "modem", "bbs"})
        if (p.hasType(type))
            return false;
    return true;
}

// What a record column shows of a TEL or EMAIL: its value, a tel: URI as
// the number ("tel:+49-30-555-0100;ext=12" as "+49-30-555-0100 ext. 12").
std::string columnText(const Property &p)
{
    if (p.name != "TEL" || p.value.size() < 4 || !equalsIgnoreAsciiCase(std::string_view(p.value).substr(0, 4), "tel:"))
        return p.value;
    const std::string_view uri = std::string_view(p.value).substr(4);
    const std::size_t semicolon = uri.find(';');
    std::string text(uri.substr(0, semicolon));
    for (std::size_t at = semicolon; at != std::string_view::npos;) {
        const std::size_t next = uri.find(';', at + 1);
        const std::string_view parameter = uri.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (parameter.size() > 4 && equalsIgnoreAsciiCase(parameter.substr(0, 4), "ext="))
            text += " ext. " + std::string(parameter.substr(4));
        at = next;
    }
    return text;
}

// The card's property a record column stands for: for "Office Phone
// Number" a TEL that takes calls before one that does not, then a work one,
// then the most preferred (PREF=1 before PREF=2 before none), then the
// first; for "E-Mail Address" the most preferred EMAIL, then the first.
// Import and export pick with the same rule.
template <typename Properties>
auto chosen(Properties &properties, std::string_view name) -> decltype(&properties[0])
{
    decltype(&properties[0]) best = nullptr;
    auto rank = [&](const Property &p) {
        const bool tel = name == "TEL";
        return std::tuple(tel && !takesCalls(p), tel && !p.hasType("work"), p.preference());
    };
    for (auto &p : properties)
        if (p.name == name && (!best || rank(p) < rank(*best)))
            best = &p;
    return best;
}

// The property export writes a record column into: the one showing the
// column's value (so the column keeps to its property whatever the order
// of the fields), else the chosen one.
Property *columnProperty(std::vector<Property> &properties, std::string_view name, const std::string &value)
{
    for (Property &p : properties)
        if (p.name == name && columnText(p) == value)
            return &p;
    return chosen(properties, name);
}

// Moves the property a column stands for before the others of its name
// when import would otherwise choose another (one the fields' order put
// first), so that the column keeps to it when the card is read again.
void keepChosen(std::vector<Property> &properties, Property *column)
{
    if (chosen(properties, column->name) == column)
        return;
    const auto first = std::find_if(properties.begin(), properties.end(),
                                    [&](const Property &p) { return p.name == column->name; });
    const auto at = properties.begin() + (column - properties.data());
    std::rotate(first, at, at + 1);
}

// The formatted name of a structured name: prefix, given, additional
// names, family name and suffix, the ones given, a blank between.
std::string formattedName(const std::vector<std::string> &components)
{
    std::string out;
    for (std::size_t index : {3, 1, 2, 0, 4}) {
        if (index >= components.size())
            continue;
        std::string part = trimmedOfControls(unescapeText(components[index]));
        if (!part.empty())
            out += (out.empty() ? "" : " ") + part;
    }
    return out;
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
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The properties of vCard 2.1, 3.0 and 4.0 and of the registered
// extensions: only these (and X- names) are written back as properties.
// BEGIN, END and VERSION are the file's own and never a field's.
bool isPropertyName(std::string_view name)
{
    static constexpr std::array<std::string_view, 51> Known = {
        "ADR", "AGENT", "ANNIVERSARY", "BDAY", "BIRTHPLACE", "CALADRURI", "CALURI", "CATEGORIES", "CLASS",
        "CLIENTPIDMAP", "CONTACT-URI", "DEATHDATE", "DEATHPLACE", "EMAIL", "EXPERTISE", "FBURL", "FN", "GENDER",
        "GEO", "HOBBY", "IMPP", "INTEREST", "KEY", "KIND", "LABEL", "LANG", "LOGO", "MAILER", "MEMBER", "N",
        "NAME", "NICKNAME", "NOTE", "ORG", "ORG-DIRECTORY", "PHOTO", "PRODID", "PROFILE", "RELATED", "REV",
        "ROLE", "SORT-STRING", "SOUND", "SOURCE", "TEL", "TITLE", "TZ", "UID", "URL", "XML", "CAPURI"};
    return (name.size() > 2 && name.starts_with("X-")) || std::find(Known.begin(), Known.end(), name) != Known.end();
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
    if (!isUpperName(name) || !isPropertyName(name))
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
    } else if (fn) {
        last = fn->value; // a card of vCard 4.0 may have no N
    }
    last = trimmedOfControls(last);
    const Property *phone = chosen(card.properties, "TEL");
    const Property *email = chosen(card.properties, "EMAIL");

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
        record.displayName = trimmedOfControls(columnText(*phone));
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
        record.fields.push_back({PhoneField, columnText(*phone)});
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
    // The name as import reads it from the card, against the columns: an
    // edited name goes into N and FN alike (FN is what most programs list
    // by); an unedited one leaves both as they came.
    auto n = find("N");
    auto fn = find("FN");
    std::vector<std::string> components;
    std::string cardLast, cardFirst;
    if (n != card.properties.end()) {
        components = splitComponents(n->value);
        cardLast = trimmedOfControls(unescapeText(components[0]));
        cardFirst = components.size() > 1 ? unescapeText(components[1]) : std::string();
    } else if (fn != card.properties.end()) {
        cardLast = trimmedOfControls(fn->value);
    }
    components.resize(std::max<std::size_t>(components.size(), 5));
    const bool lastEdited = lastColumn && last != cardLast;
    const bool firstEdited = firstColumn && first != cardFirst;
    if (lastEdited)
        components[0] = escapeText(last);
    if (firstEdited)
        components[1] = escapeText(first);
    if (n != card.properties.end()) {
        n->value = joined(components); // all five components, as 3.0 requires
    } else if (lastEdited || firstEdited || fn == card.properties.end() || version == VCardVersion::V30) {
        // A card without N gets one where it needs it: its name edited,
        // no FN either (a nameless card read back keeps its Last Name
        // empty), or in 3.0, which requires N.
        components[0] = escapeText(last);
        components[1] = escapeText(first);
        card.properties.insert(card.properties.begin(), Property{{}, "N", {}, joined(components), 0});
    }
    std::string formatted = formattedName(components);
    if (formatted.empty())
        formatted = record.displayName;
    fn = find("FN");
    if (fn == card.properties.end())
        card.properties.insert(card.properties.begin(), Property{{}, "FN", {}, formatted, 0});
    else if ((lastEdited || firstEdited) && !formatted.empty())
        fn->value = formatted;

    const std::string *phone = record.field(PhoneField);
    if (phone && !phone->empty()) {
        if (Property *tel = columnProperty(card.properties, "TEL", *phone)) {
            if (columnText(*tel) != *phone) {
                // An edited number is text; a tel: URI it replaces goes.
                tel->value = *phone;
                std::erase_if(tel->parameters, [](const Parameter &p) { return p.name == "VALUE"; });
            }
            keepChosen(card.properties, tel);
        } else {
            Property added{{}, "TEL", {}, *phone, 0};
            if (const std::string type = telephoneType(record, *phone); !type.empty())
                added.parameters.push_back({"TYPE", {type}});
            card.properties.push_back(std::move(added));
        }
    }
    const std::string *email = record.field(EMailField);
    if (email && !email->empty()) {
        if (Property *mail = columnProperty(card.properties, "EMAIL", *email)) {
            mail->value = *email;
            keepChosen(card.properties, mail);
        } else
            card.properties.push_back({{}, "EMAIL", {}, *email, 0});
    }
    return card;
}

std::string CardMapping::telephoneType(const Record &record, const std::string &phone)
{
    for (const Field &field : record.fields) {
        if (field.value != phone && !field.value.starts_with(phone + " ::: "))
            continue;
        if (std::optional<std::string> type = CsvMapping::telephoneType(record, field.name))
            return *type;
    }
    return "work";
}

} // namespace contacts
