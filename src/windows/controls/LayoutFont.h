#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace addressbook {

// The fonts of the original layout: families that may be missing here are
// mapped to metric-compatible ones, at the given pixel heights.
QFont layoutFont(const QString &family, int pixelHeight, bool bold = false, bool italic = false);

} // namespace addressbook
