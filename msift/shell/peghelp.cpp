// peghelp: the device's help viewer as msift starts it ("peghelp FILE"): a window that shows
// an HTML help file.
#include <QApplication>
#include <QTextBrowser>
#include <QUrl>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTextBrowser browser;
  browser.setWindowTitle("Help");
  browser.setOpenExternalLinks(false);
  if (argc > 1) browser.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])), QTextDocument::HtmlResource);
  browser.resize(480, 640);
  browser.show();
  return app.exec();
}
