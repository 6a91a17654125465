#pragma once

#include <QStyledItemDelegate>

namespace addressbook {

// Item rows of one fixed height in pixels, as the classic list boxes and
// drop-down lists lay them out, whatever the font's own line height.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(int height, QObject *parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

} // namespace addressbook
