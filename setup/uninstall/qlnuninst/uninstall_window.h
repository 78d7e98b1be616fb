#pragma once
// The uninstaller's one window: first the question whether to remove the product, then the
// removal's progress, then the outcome with the list of what could not be deleted.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <string>
#include <vector>

namespace setup::uninstall {

class UninstallWindow : public QDialog {
 public:
  explicit UninstallWindow(const std::u16string& caption);

  // Asks the question with the two buttons; true for yes. Unattended: the default, yes,
  // with a "messagebox:" line.
  bool Ask(const std::u16string& question, const std::u16string& yes, const std::u16string& no);
  // Shows the status text and an empty progress bar.
  void StartProgress(const std::u16string& status);
  void SetProgress(std::size_t total, std::size_t done);
  void AddNotDeleted(const std::u16string& line);
  // Shows the outcome with a close button until it is pressed (unattended: a line, at once).
  void Finish(const std::u16string& text, const std::u16string& close);

  QLabel* icon;
  QLabel* message;
  QProgressBar* progress;
  QPlainTextEdit* notDeleted;
  QPushButton *yes, *no, *close;

 private:
  void Screenshot(const char* name);
  void Report(const std::u16string& text);
  std::u16string caption_;
  std::vector<std::u16string> lines_;
};

}  // namespace setup::uninstall
