#pragma once

#include <QStringList>

#include <string>
#include <vector>

class QComboBox;

// Lists of texts as the tests compare them.
namespace windowtest {

QStringList toQt(const std::vector<std::string> &texts);
// The drop-down's items, in order.
QStringList itemsOf(const QComboBox &combo);

} // namespace windowtest
