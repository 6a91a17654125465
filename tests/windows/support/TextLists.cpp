/*
 * Turns standard strings and a drop-down's items into QStringLists, keeping their order, for
 * comparisons in tests.
 */
#include "support/TextLists.h"

#include <QComboBox>

namespace windowtest {

QStringList toQt(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const auto &t : texts)
        list << QString::fromStdString(t);
    return list;
}

QStringList itemsOf(const QComboBox &combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

} // namespace windowtest
