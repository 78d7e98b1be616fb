/*
 * Shows a Draft as an editable form (account label, To, Subject, body) with Send and Cancel
 * buttons. Send copies the edited fields into a copy of the draft and passes it to QueueInOutbox.
 * On success the entry id is kept in queued_ and the window closes. On failure an error box
 * appears and the window stays open for another try. Cancel only closes, so queued_ stays empty.
 */
#include "tools/tmail/compose.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace tmail {

namespace {

// Both helpers copy UTF-16 code units directly between QString and std::u16string, so no text is
// re-encoded.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string W(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

}  // namespace

ComposeWindow::ComposeWindow(Draft draft, QWidget* parent) : QWidget(parent), draft_(std::move(draft)) {
  setWindowTitle(QStringLiteral("New message"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Account:"), new QLabel(Q(draft_.service)));
  to_ = new QLineEdit(Q(draft_.to));
  subject_ = new QLineEdit(Q(draft_.subject));
  form->addRow(QStringLiteral("To:"), to_);
  form->addRow(QStringLiteral("Subject:"), subject_);
  body_ = new QPlainTextEdit(Q(draft_.body));
  send_ = new QPushButton(QStringLiteral("Send"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  send_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(send_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(body_, 1);
  layout->addLayout(buttons);
  resize(240, 320);  // a handheld's screen
  connect(send_, &QPushButton::clicked, this, [this] { Send(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
}

void ComposeWindow::Send() {
  // Working on a copy carries service, from and the attachments over untouched, while draft_ keeps
  // the text the window opened with.
  Draft draft = draft_;
  draft.to = W(to_->text());
  draft.subject = W(subject_->text());
  draft.body = W(body_->toPlainText());
  std::string error;
  // A failed attempt resets queued_ to empty, so queued() reports a message only after a send that
  // succeeded.
  queued_ = QueueInOutbox(draft, error);
  if (!queued_) {
    platform::ui::MessageBox(this, platform::text::Utf8ToWide(error), u"tmail", platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  close();
}

}  // namespace tmail
