#pragma once

#include <QGroupBox>

namespace addressbook {

// A group box drawn as the classic ones are: an etched frame whose top line
// runs through the middle of the caption's line, and the caption on that
// line, eight pixels in from the left, over the box's background. Children
// keep the positions they are given, from the box's top-left corner. The box
// takes no focus and is never checkable.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(const QString &caption, QWidget *parent = nullptr);

    // Where the caption is drawn, in the box's coordinates; empty when there
    // is no caption.
    QRect captionRect() const;
    // The row of the frame's top line: its shadow line; the light line lies
    // one row below.
    int frameTop() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace addressbook
