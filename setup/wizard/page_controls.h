#pragma once
// The page controls as Qt widgets, keeping their names (TPSLabel, TPSCheckBox, …): each
// holds its own copy of its control record and is reached by the driver through
// PageControl. BuildControl makes one from a record, as a page is built.
#include <QFont>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "setup/package/package.h"
#include "setup/wizard/driver.h"
#include "setup/wizard/page_records.h"

namespace setup::wizard {

struct BuildContext {
  QFont pageFont;
  // The machine whose drives and folders the drive box and directory list show; without
  // it they stay empty.
  platform::machine::Machine* desktop = nullptr;
  unsigned codePage = 65001;
  // The click/change handler of the driver.
  std::function<void(PageControl&)> onEvent;
  // A stored picture name to a host file (none: no picture).
  std::function<std::filesystem::path(const std::u16string& name)> resolvePicture;
  // A stored file name (the licence) to a host file.
  std::function<std::filesystem::path(const std::u16string& name)> resolveFile;
};

// The control of a record, created as a child of `parent` and named `name`; null for kinds
// that create nothing (12, unknown kinds).
PageControl* BuildControl(const package::TSetupControl& record, const std::u16string& name, QWidget* parent,
                          const BuildContext& context);

// The widget of a control built by BuildControl.
QWidget* WidgetOf(PageControl* control);

// A font block of the package (face, points, colour, style bits) over a base font.
QFont FontFromBlock(const package::FontBlock& block, unsigned codePage, const QFont& base);
// A colour value: a COLORREF (0x00BBGGRR), or a system colour (high bit set, index below).
QColor ColorFromValue(std::uint32_t value, const QPalette& palette);

}  // namespace setup::wizard
