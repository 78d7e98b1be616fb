#pragma once
// The file prompt: one modal window asking about one file, whether an existing file may be
// replaced (five buttons) or whether a shared or registered file may be removed (four).
// The answer "to all" is remembered by the caller, not by the window.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "setup/uninstall/answers.h"

namespace setup::uninstall {

// What one file panel shows: its size and last write (local time).
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t secondsSinceEpoch = 0;  // UTC
};

class TfrmMsgBoxFiles : public QDialog {
 public:
  explicit TfrmMsgBoxFiles(QWidget* owner = nullptr);

  // 0 no file panel, 1 the existing file, 2 the existing and the new file.
  int FileDetailsMode = 0;
  std::u16string ExistingFile;  // a Windows path of the desktop machine
  std::optional<FileFacts> NewFile;
  bool FourButtons = false;  // the removal form: Cancel hidden, the others moved left

  // Sets the panels from the fields above and places the controls.
  void LayoutWindow();
  // Shows the window modally (answered at once with No when unattended).
  int Ask(const std::u16string& caption);

  QLabel *imgInfo, *lblMsg, *lblExistent, *imgFile1, *lblFile1, *lblDestination, *imgFile2, *lblFile2;
  QPushButton *btnYes, *btnYesToAll, *btnNo, *btnNoToAll, *btnCancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int answer_ = kAnswerCancel;
};

// The text of a file panel: size, a line break, date, three blanks, time (local).
QString FileDetailsText(const FileFacts& facts);

// Asks whether an existing file may be replaced. buttons: yes, yes to all, no, no to all, cancel.
int AskFileOverwrite(QWidget* owner, const std::u16string& caption, const std::u16string& question,
                     const std::array<std::u16string, 5>& buttons, const std::u16string& existentHeading,
                     const std::u16string& destinationHeading, int fileDetailsMode, const std::u16string& existingFile,
                     std::uint32_t newDosDate, std::uint64_t newSize);
// Asks whether a file may be removed. buttons: yes, yes to all, no, no to all.
int AskFileRemoval(QWidget* owner, const std::u16string& caption, const std::u16string& question,
                   const std::array<std::u16string, 4>& buttons, const std::u16string& existentHeading,
                   const std::u16string& existingFile);

}  // namespace setup::uninstall
