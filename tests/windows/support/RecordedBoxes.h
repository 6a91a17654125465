#pragma once

#include "windows/services/MessageBoxes.h"

#include <QStringList>

#include <functional>

class QMessageBox;

// Message boxes answered at once and recorded, so that no modal loop can
// hang a test and the test can compare what the user was shown.
namespace windowtest {

using BoxAnswer = std::function<addressbook::MessageBoxes::Answer(QMessageBox &box)>;
using BoxText = std::function<QString(const QMessageBox &box)>;

addressbook::MessageBoxes::Answer answerOk(QMessageBox &box);
// Yes where the box asks, OK where it only tells.
addressbook::MessageBoxes::Answer answerYesOrOk(QMessageBox &box);
// "title|text".
QString titleAndText(const QMessageBox &box);

// Empties boxes, then until stopRecordingBoxes() appends text(box) for each
// box shown and answers it with answer(box). boxes must outlive the
// recording.
void recordBoxes(QStringList &boxes, BoxAnswer answer = answerOk, BoxText text = titleAndText);
void stopRecordingBoxes();

} // namespace windowtest
