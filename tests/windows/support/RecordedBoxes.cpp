/*
 * Every message box goes through one responder that records it and answers it at once, so tests
 * can read what was shown without a modal loop blocking them.
 */
#include "support/RecordedBoxes.h"

#include <QMessageBox>

using addressbook::MessageBoxes::Answer;

namespace windowtest {

Answer answerOk(QMessageBox &)
{
    return Answer::Ok;
}

Answer answerYesOrOk(QMessageBox &box)
{
    // A box with more than one button is asking, so it gets Yes; a single-button box gets Ok.
    return box.buttons().size() > 1 ? Answer::Yes : Answer::Ok;
}

QString titleAndText(const QMessageBox &box)
{
    return box.windowTitle() + QLatin1Char('|') + box.text();
}

void recordBoxes(QStringList &boxes, BoxAnswer answer, BoxText text)
{
    boxes.clear();
    addressbook::MessageBoxes::setResponder(
        [&boxes, answer = std::move(answer), text = std::move(text)](QMessageBox &box) {
            boxes << text(box);
            return answer(box);
        });
}

void stopRecordingBoxes()
{
    addressbook::MessageBoxes::setResponder(nullptr);
}

} // namespace windowtest
