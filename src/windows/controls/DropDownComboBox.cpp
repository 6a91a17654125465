#include "DropDownComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>

namespace addressbook {

namespace {

// The text part. Qt's combo box listens to the edit's editingFinished to
// pick the item matching the text when the focus leaves or Enter is
// pressed; neither is a choice the user made here.
class DropDownEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        const QSignalBlocker quiet(this);
        QLineEdit::focusOutEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept(); // Enter means nothing to the drop-down
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// Marks a change the program makes: whatever Qt signals meanwhile is no
// change of the user's.
class DropDownComboBox::ProgramChange {
public:
    explicit ProgramChange(DropDownComboBox &box) : box_(box) { ++box_.programChanges_; }
    ~ProgramChange() { --box_.programChanges_; }
    ProgramChange(const ProgramChange &) = delete;
    ProgramChange &operator=(const ProgramChange &) = delete;

private:
    DropDownComboBox &box_;
};

DropDownComboBox::DropDownComboBox(QWidget *parent) : QComboBox(parent)
{
    setLineEdit(new DropDownEdit(this)); // makes the box editable
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setFocusPolicy(Qt::StrongFocus);

    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (programChanges_ == 0)
            emit changed();
    });
    connect(this, &QComboBox::activated, this, &DropDownComboBox::userPicked);
}

QString DropDownComboBox::text() const
{
    return lineEdit()->text();
}

void DropDownComboBox::setText(const QString &text)
{
    const ProgramChange change(*this);
    // The list's current item follows the text, so that the arrow keys step
    // on from the book named; Qt rewrites the text when the item changes.
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index != currentIndex())
        setCurrentIndex(index);
    restoreText(text);
    // A long name shows its start.
    lineEdit()->setCursorPosition(0);
}

void DropDownComboBox::clearText()
{
    setText(QString());
}

void DropDownComboBox::clearItems()
{
    const ProgramChange change(*this);
    const QString kept = text();
    clear();
    restoreText(kept);
}

void DropDownComboBox::appendItem(const QString &item)
{
    const ProgramChange change(*this);
    const QString kept = text();
    const int index = currentIndex();
    // Qt makes the first item of an empty list current, text and all.
    addItem(item);
    if (currentIndex() != index)
        setCurrentIndex(index);
    restoreText(kept);
}

void DropDownComboBox::wheelEvent(QWheelEvent *event)
{
    // A wheel turned over the control on the way elsewhere is no choice.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void DropDownComboBox::userPicked(int index)
{
    if (programChanges_ != 0)
        return;
    if (text() != itemText(index)) {
        const ProgramChange change(*this);
        restoreText(itemText(index));
    }
    emit changed();
}

void DropDownComboBox::restoreText(const QString &text)
{
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

} // namespace addressbook
