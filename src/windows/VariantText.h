#pragma once

#include "automation/Conversions.h"
#include "automation/Variant.h"

#include <QString>

namespace addressbook {

// A call's result converted to text for the windows; throws as
// automation::toText does.
inline QString asText(const automation::Variant &value)
{
    // Text, the common case, is decoded in place rather than copied first.
    if (value.type() == automation::VarType::String)
        return QString::fromUtf8(value.string().data(), qsizetype(value.string().size()));
    return QString::fromStdString(automation::toText(value));
}

// A window's text as the automation layer carries it.
inline automation::Variant asVariant(const QString &text)
{
    return automation::Variant(text.toStdString());
}

inline std::int32_t asInteger(const automation::Variant &value)
{
    return automation::toInt32(value);
}

} // namespace addressbook
