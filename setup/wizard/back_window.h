#pragma once
// TfrmBackWindow: the window behind the wizard when PackageFlags byte 1 is set — a colour or
// a 64-band vertical gradient with the package's text and picture items — over which the
// main window stays on top.
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup/engine/variables.h"
#include "setup/package/package.h"

namespace setup::wizard {

class TfrmBackWindow : public QWidget {
 public:
  // `picture` gives the host file of an item's picture (in %TempSetupDir%), or nothing.
  TfrmBackWindow(const package::Package& package, engine::SetupVariables& variables, unsigned codePage,
                 std::function<std::filesystem::path(const std::u16string&)> picture);
  // Shows the window in its mode.
  void ShowInMode();
  // The main window over it: centred, on top.
  void Host(QWidget* main);
  // What a screen shows: this window with the main window drawn where it stands.
  QPixmap Composite() const;
  std::function<void()> onClose;  // the close rules of the wizard

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Item {
    bool text = true;
    QString caption;
    QFont font;
    QColor color;
    QPixmap picture;
    std::uint8_t align = 0;
    std::uint32_t value = 0;
  };
  const package::Package& package_;
  std::vector<Item> items_;
  QWidget* main_ = nullptr;
};

}  // namespace setup::wizard
