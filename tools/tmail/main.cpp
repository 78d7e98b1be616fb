// tmail: the device's messaging application as the device programs use it, and a look into the
// device's message stores.
//
//   tmail [-service NAME] [-to RECIPIENTS] [-body TEXT] [-subject TEXT] [-from ADDRESS] [-attach FILE]...
//       opens the compose window prefilled; Send puts the message into the Outbox of the store
//       NAME (default "ActiveSync"). With CESUITE_UNATTENDED=1 the message is queued at once.
//   tmail list                      the stores and their folders with message counts
//   tmail list "STORE\FOLDER"       the messages of a folder
//   tmail show ENTRYID              one message: properties, recipients, attachments
//   tmail save ENTRYID NUMBER FILE  writes the data of the message's attachment NUMBER to FILE
//   tmail addstore NAME             a new store with its folders (a new mail account)
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tools/tmail/compose.h"
#include "tools/tmail/outbox.h"

namespace {

using platform::text::Utf8ToWide;

int Usage() {
  std::cerr << "usage: tmail [-service NAME] [-to RECIPIENTS] [-body TEXT] [-subject TEXT] [-from ADDRESS]"
               " [-attach FILE]...\n"
               "       tmail list [STORE\\FOLDER] | show ENTRYID | save ENTRYID NUMBER FILE | addstore NAME\n";
  return 2;
}

int Failed(const std::string& error) {
  std::cerr << "tmail: " << error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  try {
    if (!args.empty() && args[0] == "list") {
      if (args.size() > 2) return Usage();
      bool ok = args.size() == 1 ? tmail::ListStores(std::cout, error)
                                 : tmail::ListFolder(Utf8ToWide(args[1]), std::cout, error);
      return ok ? 0 : Failed(error);
    }
    if (!args.empty() && args[0] == "show") {
      if (args.size() != 2) return Usage();
      return tmail::ShowMessage(args[1], std::cout, error) ? 0 : Failed(error);
    }
    if (!args.empty() && args[0] == "save") {
      if (args.size() != 4 || args[2].empty() || args[2].size() > 9 ||
          args[2].find_first_not_of("0123456789") != std::string::npos) {
        return Usage();
      }
      return tmail::SaveAttachment(args[1], static_cast<std::uint32_t>(std::stoul(args[2])), args[3], error)
                 ? 0
                 : Failed(error);
    }
    if (!args.empty() && args[0] == "addstore") {
      if (args.size() != 2) return Usage();
      return tmail::AddStore(Utf8ToWide(args[1]), error) ? 0 : Failed(error);
    }

    tmail::Draft draft;
    draft.service = u"ActiveSync";
    for (std::size_t i = 0; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return Usage();
      const std::string& option = args[i];
      std::u16string value = Utf8ToWide(args[i + 1]);
      if (option == "-service") {
        draft.service = value;
      } else if (option == "-to") {
        draft.to = value;
      } else if (option == "-body") {
        draft.body = value;
      } else if (option == "-subject") {
        draft.subject = value;
      } else if (option == "-from") {
        draft.from = value;
      } else if (option == "-attach") {
        draft.attachments.emplace_back(args[i + 1]);
      } else {
        return Usage();
      }
    }
    if (platform::ui::Unattended()) {
      auto id = tmail::QueueInOutbox(draft, error);
      if (!id) return Failed(error);
      std::cout << "queued in " << platform::text::WideToUtf8(draft.service) << "\\Outbox: " << tmail::Hex(*id) << "\n";
      return 0;
    }
    platform::ui::EnsureApplication();
    tmail::ComposeWindow window(draft);
    window.show();
    QApplication::exec();
    return window.queued() ? 0 : 1;
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
}
