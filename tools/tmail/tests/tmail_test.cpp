/*
 * Drives the tmail program as a child process and checks its exact output and exit status: 0 on
 * success, 1 when a request is refused and 2 for bad usage. Messages are queued first, then read
 * back with list, show and save, so each test builds on what its own earlier runs stored. The
 * exact listing in the first test expects the stores to hold only the message that test queued.
 * ParseRecipients is also checked directly. The compose window is driven by clicking its buttons,
 * and what it queued is then read back through tmail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tools/tmail/compose.h"
#include "tools/tmail/outbox.h"

namespace tmail {
namespace {

namespace fsys = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The child's exit code, and its stdout and stderr together in one string.
struct CommandResult {
  int status;
  std::string out;
};

// Runs tmail with the arguments (each quoted for the shell); stdout and stderr together.
CommandResult Tmail(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TMAIL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::testing::ProgramOptions options;
  // Error text such as "usage:" reaches out only because stderr is merged, and the failure tables
  // below match against that.
  options.mergeErrors = true;
  auto run = platform::testing::RunProgram(argv, options);
  return CommandResult{run.exitCode, run.out};
}

// The entry id tmail printed for a queued message.
std::string QueuedId(const std::string& out) {
  // The last ": " is used; "queued in SMS\\Outbox: 1a2b\n" gives "1a2b". Without a following
  // newline find gives npos, and substr then takes the rest of the text.
  auto colon = out.rfind(": ");
  return colon == std::string::npos ? "" : out.substr(colon + 2, out.find('\n', colon) - colon - 2);
}

TEST(Tmail, QueuesAMessageThatTheListingShowsInTheOutbox) {
  CommandResult queued = Tmail({"-service", "SMS", "-to", "Ann Lee<+4912345>", "-body", "On my way"});
  ASSERT_EQ(queued.status, 0) << queued.out;
  // Four backslashes in the source become two in the regex, which match one literal backslash.
  EXPECT_THAT(queued.out, MatchesRegex("queued in SMS\\\\Outbox: [0-9a-f]+\n"));
  const std::string id = QueuedId(queued.out);

  CommandResult stores = Tmail({"list"});
  ASSERT_EQ(stores.status, 0) << stores.out;
  // Both stores list their five folders in this order, and only the SMS Outbox holds the one
  // message queued above.
  EXPECT_EQ(stores.out,
            "ActiveSync\n  Inbox (0)\n  Outbox (0)\n  Sent Items (0)\n  Deleted Items (0)\n  Drafts (0)\n"
            "SMS\n  Inbox (0)\n  Outbox (1)\n  Sent Items (0)\n  Deleted Items (0)\n  Drafts (0)\n");

  CommandResult outbox = Tmail({"list", "SMS\\Outbox"});
  ASSERT_EQ(outbox.status, 0) << outbox.out;
  // The flags 0x09 agree with PR_MESSAGE_FLAGS 9 below. FROM and SUBJECT are empty because neither
  // was given. The recipient is written as "name <address>" with a space, although the input had
  // none.
  EXPECT_THAT(outbox.out, MatchesRegex("ENTRYID\tFLAGS\tTIME\tFROM\tTO\tSUBJECT\n" + id +
                                       "\t0x09\t[0-9]{4}-[0-9-]+ [0-9:]+\t\tAnn Lee <\\+4912345>\t\n"));

  CommandResult shown = Tmail({"show", id});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("store: SMS\nfolder: Outbox\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_BODY: \"On my way\"\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_MESSAGE_FLAGS: 9 (0x9)\n"));
  // PR_ADDRTYPE is "SMS" because the service is the SMS store; mail recipients get "SMTP".
  EXPECT_THAT(shown.out, HasSubstr("recipient PR_ROWID=1 (0x1) PR_RECIPIENT_TYPE=1 (0x1) PR_ADDRTYPE=\"SMS\" "
                                   "PR_EMAIL_ADDRESS=\"+4912345\" PR_DISPLAY_NAME=\"Ann Lee\"\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_HASATTACH: false\n"));
}

TEST(Tmail, QueuesMailWithSubjectSenderAndAttachment) {
  const fsys::path file = platform::testing::NewTempDir("attach") / "notes.txt";
  // The length constructor keeps the bytes past the embedded NUL, 23 in all, which is the
  // PR_ATTACH_SIZE that show must report.
  platform::testing::WriteFileBytes(file, std::string("line one\r\nline two\0end", 23));
  // Without -service the message goes to ActiveSync. The trailing ';' leaves an empty piece that
  // is dropped, so there are two recipients.
  CommandResult queued = Tmail({"-to", "bob@example.org; Carl <carl@example.org>;", "-subject", "Grüße", "-body",
                                "two\nlines", "-from", "me@example.org", "-attach", file.string()});
  ASSERT_EQ(queued.status, 0) << queued.out;
  EXPECT_THAT(queued.out, HasSubstr("queued in ActiveSync\\Outbox: "));
  CommandResult shown = Tmail({"show", QueuedId(queued.out)});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("PR_SUBJECT: \"Grüße\"\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_BODY: \"two\\nlines\"\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_SENDER_EMAIL_ADDRESS: \"me@example.org\"\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_ADDRTYPE=\"SMTP\" PR_EMAIL_ADDRESS=\"bob@example.org\""));
  EXPECT_THAT(shown.out, HasSubstr("PR_EMAIL_ADDRESS=\"carl@example.org\" PR_DISPLAY_NAME=\"Carl\""));
  EXPECT_THAT(shown.out, HasSubstr("attachment 0 PR_ATTACH_FILENAME=\"notes.txt\" PR_ATTACH_SIZE=23 (0x17) data=23 bytes\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_HASATTACH: true\n"));
  // Store names must match exactly, while the next run shows that the folder name OUTBOX is still
  // found.
  CommandResult outbox = Tmail({"list", "activesync\\OUTBOX"});
  EXPECT_EQ(outbox.status, 1) << "store names are exact";
  outbox = Tmail({"list", "ActiveSync\\OUTBOX"});
  ASSERT_EQ(outbox.status, 0) << outbox.out;
  // bob has no separate name, so the TO column shows just the address, without angle brackets.
  EXPECT_THAT(outbox.out, HasSubstr("\tme@example.org\tbob@example.org; Carl <carl@example.org>\tGrüße\n"));
}

TEST(Tmail, SavesAnAttachmentsBytesAndNothingForWhatIsNotThere) {
  const fsys::path dir = platform::testing::NewTempDir("save");
  const std::string data = std::string("line one\r\nline two\0end", 23) + std::string(70000, 'x');  // past one buffer
  platform::testing::WriteFileBytes(dir / "notes.bin", data);
  CommandResult queued = Tmail({"-to", "bob@example.org", "-body", "b", "-attach", (dir / "notes.bin").string()});
  ASSERT_EQ(queued.status, 0) << queued.out;
  const std::string id = QueuedId(queued.out);
  CommandResult saved = Tmail({"save", id, "0", (dir / "out.bin").string()});
  ASSERT_EQ(saved.status, 0) << saved.out;
  EXPECT_EQ(platform::testing::ReadFileBytes(dir / "out.bin"), data);

  // Each refusal must exit with its status, say why, and leave no none.bin behind, even after a
  // failed write into a missing directory.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"save", id, "1", (dir / "none.bin").string()}, 1, "has no attachment 1"},
      {{"save", "00ff", "0", (dir / "none.bin").string()}, 1, "no message with entry id 00ff"},
      {{"save", "xyz", "0", (dir / "none.bin").string()}, 1, "not an entry id"},
      {{"save", id, "-1", (dir / "none.bin").string()}, 2, "usage"},
      {{"save", id, "0"}, 2, "usage"},
      {{"save", id, "0", (dir / "missing" / "none.bin").string()}, 1, "cannot write"},
  };
  for (const auto& c : cases) {
    CommandResult run = Tmail(c.args);
    // args[2] is the attachment number or entry id, which tells the failing case apart.
    EXPECT_EQ(run.status, c.status) << c.args[2] << ": " << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.said)) << c.args[2];
    EXPECT_FALSE(fsys::exists(dir / "none.bin")) << c.args[2];
  }
}

TEST(Tmail, AddsStoresAndRefusesWhatItCannotDo) {
  // The new store is listed after the existing ones, with the same five folders.
  ASSERT_EQ(Tmail({"addstore", "Home mail"}).status, 0);
  CommandResult stores = Tmail({"list"});
  EXPECT_THAT(stores.out, HasSubstr("\n  Drafts (0)\nHome mail\n  Inbox (0)\n  Outbox (0)\n  Sent Items (0)\n"
                                    "  Deleted Items (0)\n  Drafts (0)\n"));
  // An empty body is still queued.
  ASSERT_EQ(Tmail({"-service", "Home mail", "-to", "x@y.z", "-body", ""}).status, 0);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // A well-formed hex id of 58 zeros has no message, which is a different error from text that is
  // not hex.
  const Case cases[] = {
      {{"-service", "Nowhere", "-to", "a@b", "-body", "x"}, 1, "no message store named \"Nowhere\""},
      {{"addstore", "Home mail"}, 1, "exists already"},
      {{"list", "ActiveSync\\Nope"}, 1, "no folder ActiveSync\\Nope"},
      {{"list", "ActiveSync"}, 1, "STORE\\FOLDER"},
      {{"show", "zz"}, 1, "not an entry id"},
      {{"show", std::string(58, '0')}, 1, "no message with entry id"},
      {{"-frobnicate", "x"}, 2, "usage:"},
      {{"-to"}, 2, "usage:"},
      {{"show"}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    CommandResult run = Tmail(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.says)) << c.args[0];
  }
}

TEST(ParseRecipients, Table) {
  // Each recipient is flattened to "name|address" so ElementsAre can compare plain strings.
  auto parsed = [](std::u16string_view text) {
    std::vector<std::string> out;
    for (const auto& r : ParseRecipients(text)) {
      out.push_back(platform::text::WideToUtf8(r.displayName) + "|" + platform::text::WideToUtf8(r.address));
    }
    return out;
  };
  EXPECT_THAT(parsed(u"First Last<+4912345>"), ElementsAre("First Last|+4912345"));
  EXPECT_THAT(parsed(u" bob@x.org ; Carl <carl@x.org> ;; "), ElementsAre("bob@x.org|bob@x.org", "Carl|carl@x.org"));
  EXPECT_THAT(parsed(u"<only@x.org>"), ElementsAre("only@x.org|only@x.org"));
  // A '<' without its closing '>' takes the address to the end of the piece.
  EXPECT_THAT(parsed(u"Open <unclosed@x.org"), ElementsAre("Open|unclosed@x.org"));
  EXPECT_THAT(parsed(u""), ElementsAre());
}

// Screenshots go into the scratch folder, and also into $CESUITE_SCREENSHOTS when it is set.
void SaveScreenshot(QWidget& widget, const std::string& name) {
  QPixmap shot = widget.grab();
  std::vector<fsys::path> folders = {platform::testing::ScratchDir()};
  // An unset or empty variable adds no folder.
  if (const char* extra = std::getenv("CESUITE_SCREENSHOTS"); extra && *extra) folders.emplace_back(extra);
  for (const auto& folder : folders) {
    // The folder is created first, since saving into a missing directory fails.
    fsys::create_directories(folder);
    EXPECT_TRUE(shot.save(QString::fromStdString((folder / (name + ".png")).string()), "PNG")) << folder;
  }
}

TEST(ComposeWindow, SendQueuesWhatTheWindowHolds) {
  // Widgets need the application object before any of them is built.
  platform::ui::EnsureApplication();
  Draft draft;
  draft.service = u"SMS";
  draft.to = u"Ann Lee<+4912345>";
  draft.body = u"I am at 52.5163,13.3777 https://x.example/abc";
  ComposeWindow window(draft);
  window.show();
  EXPECT_EQ(window.toEdit()->text(), QStringLiteral("Ann Lee<+4912345>"));
  EXPECT_EQ(window.bodyEdit()->toPlainText(), QStringLiteral("I am at 52.5163,13.3777 https://x.example/abc"));
  SaveScreenshot(window, "tmail_compose");
  window.subjectEdit()->setText(QStringLiteral("Where I am"));
  // Send works synchronously: after the click the entry id is already set and the window is
  // hidden.
  window.sendButton()->click();
  ASSERT_TRUE(window.queued().has_value());
  EXPECT_FALSE(window.isVisible());

  // Hex turns the entry id bytes into the form that show accepts.
  CommandResult shown = Tmail({"show", Hex(*window.queued())});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("folder: Outbox\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_SUBJECT: \"Where I am\"\n"));
  EXPECT_THAT(shown.out, HasSubstr("PR_EMAIL_ADDRESS=\"+4912345\""));

  // A store that does not exist: Send says so and the window stays.
  draft.service = u"Nowhere";
  ComposeWindow lost(draft);
  lost.show();
  ::testing::internal::CaptureStderr();
  lost.sendButton()->click();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("messagebox: tmail\tno message store named \"Nowhere\""));
  EXPECT_FALSE(lost.queued().has_value());
  EXPECT_TRUE(lost.isVisible());
  // Cancel hides a window that Send left open.
  lost.cancelButton()->click();
  EXPECT_FALSE(lost.isVisible());
}

}  // namespace
}  // namespace tmail
