#pragma once
// The compose window: the message the device programs hand over, prefilled, to be checked and
// sent to the Outbox of its store.
#include <QWidget>
#include <optional>

#include "platform/mapi/mapi.h"
#include "tools/tmail/outbox.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tmail {

class ComposeWindow : public QWidget {
 public:
  explicit ComposeWindow(Draft draft, QWidget* parent = nullptr);

  QLineEdit* toEdit() const { return to_; }
  QLineEdit* subjectEdit() const { return subject_; }
  QPlainTextEdit* bodyEdit() const { return body_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* cancelButton() const { return cancel_; }

  // The entry id of the message Send queued; nothing until then (or after Cancel).
  const std::optional<platform::mapi::EntryId>& queued() const { return queued_; }

 private:
  void Send();

  Draft draft_;
  QLineEdit* to_;
  QLineEdit* subject_;
  QPlainTextEdit* body_;
  QPushButton* send_;
  QPushButton* cancel_;
  std::optional<platform::mapi::EntryId> queued_;
};

}  // namespace tmail
