#pragma once

#include <QComboBox>

namespace addressbook {

// The classic drop-down combo box: an editable text above an unsorted list.
//
// The program changes it only through clearText, clearItems, appendItem and
// setText. None of them raises changed(), and none touches more than it
// names: appending to an empty list does not put the item into the text,
// clearing the list keeps the text. changed() means the user typed into the
// text or picked an item (the text then already reads the item's). What Qt's
// combo box would do on its own is left out: losing the focus or pressing
// Enter never picks an item, and the mouse wheel picks only while the user
// has focused the control.
//
// Read the text with text(); QComboBox's own item and text setters bypass
// the rules above.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownComboBox(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void clearText();
    void clearItems();
    void appendItem(const QString &item);

signals:
    void changed();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    class ProgramChange;
    void userPicked(int index);
    void restoreText(const QString &text);

    int programChanges_ = 0;
};

} // namespace addressbook
