/*
 * Installs itself as an event filter on the whole application while it lives, records the caption,
 * icon and text of each QMessageBox as it is shown, and then dismisses it: a box with a Yes button
 * gets Yes or No according to answer_yes, and any other box is accepted.
 */
#pragma once
// Answers every message box the moment it shows and remembers what it said.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <vector>

namespace qor::testing {

struct ShownMessage {
  QString caption;
  QMessageBox::Icon icon;
  QString text;
  bool operator==(const ShownMessage&) const = default;
};

class MessageBoxes : public QObject {
 public:
  MessageBoxes() { qApp->installEventFilter(this); }
  ~MessageBoxes() override { qApp->removeEventFilter(this); }

  std::vector<ShownMessage> shown;
  // How a question (Yes and No) is answered.
  bool answer_yes = true;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(object)) {
        shown.push_back({box->windowTitle(), box->icon(), box->text()});
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
          QAbstractButton* answer = answer_yes ? yes : box->button(QMessageBox::No);
          // Queued, so the click comes from the event loop after showing finishes rather than from
          // inside the Show event.
          QMetaObject::invokeMethod(answer, &QAbstractButton::click, Qt::QueuedConnection);
        } else {
          QMetaObject::invokeMethod(box, &QMessageBox::accept, Qt::QueuedConnection);
        }
      }
    }
    // Returning false lets every event, Show included, go on to its target.
    return false;
  }
};

}  // namespace qor::testing
