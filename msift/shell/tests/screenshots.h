#pragma once
// Saves a PNG of a widget into the test's scratch folder and, when CESUITE_SCREENSHOTS names a
// folder, there too, for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/testing/testing.h"

inline void SaveScreenshot(QWidget& widget, const std::string& name, bool fitToContents = true) {
  widget.show();
  if (fitToContents) widget.adjustSize();
  QApplication::processEvents();
  QPixmap picture = widget.grab();
  std::string file = (platform::testing::ScratchDir() / (name + ".png")).string();
  EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
  if (const char* folder = std::getenv("CESUITE_SCREENSHOTS"); folder && *folder) {
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString(std::string(folder) + "/" + name + ".png")));
  }
}
