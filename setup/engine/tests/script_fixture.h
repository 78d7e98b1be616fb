/*
 * Gives each test a ScriptInterpreter on the desktop machine, with its own SetupVariables and a
 * package whose software is Demo by ACME. Run parses builder source with setupbuild::ParseScript
 * and runs the whole resulting list. Var, Has and Condition read results back. Message boxes are
 * stored in boxes_ and answered with answer_, and event pumping does nothing. FakeWizard records
 * the wizard commands and the download progress it receives, and hands out list controls by name.
 */
#pragma once
// A script interpreter on the test's desktop machine, with scripts written in the builder's
// source form, message boxes recorded, and a wizard stand-in.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "setup/engine/interpreter.h"
#include "tools/setupbuild/script_source.h"

namespace setup::engine::testing {

struct RecordedBox {
  std::string text, caption;
  unsigned style = 0;
};

// A list control that a test fills directly; items.at throws on an index outside the list.
class FakeList : public ScriptListControl {
 public:
  std::vector<std::pair<std::u16string, bool>> items;
  int ItemCount() override { return static_cast<int>(items.size()); }
  bool Selected(int i) override { return items.at(i).second; }
  std::u16string ItemText(int i) override { return items.at(i).first; }
};

class FakeWizard : public WizardHooks {
 public:
  // The arguments are stored as UTF-8 so that tests can compare them with plain string literals.
  struct Call {
    int op;
    std::string a1, a2, a3;
  };
  std::vector<Call> calls;
  bool installing = false;
  std::u16string page;
  int endOfRuns = 0;
  // FindListControl returns a pointer into this map; adding other names later leaves that pointer
  // valid.
  std::map<std::u16string, FakeList> lists;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> progress;
  // Called after each progress entry is recorded, so a test can act in the middle of a download.
  std::function<void()> onProgress;

  void Command(std::uint8_t op, const std::u16string& a1, const std::u16string& a2, const std::u16string& a3) override {
    using platform::text::WideToUtf8;
    calls.push_back({op, WideToUtf8(a1), WideToUtf8(a2), WideToUtf8(a3)});
  }
  bool Installing() override { return installing; }
  std::u16string CurrentPageName() override { return page; }
  void EndOfRun() override {
    ++endOfRuns;
    // Clearing the page means a later run starts with no current page name.
    page.clear();
  }
  ScriptListControl* FindListControl(const std::u16string& name) override {
    auto it = lists.find(name);
    return it == lists.end() ? nullptr : &it->second;
  }
  void DownloadProgress(std::uint64_t received, std::uint64_t total, bool ended) override {
    progress.emplace_back(received, total, ended);
    if (onProgress) onProgress();
  }
};

class ScriptTest : public ::testing::Test {
 protected:
  // The members are initialised in their declaration order, so package_ and variables_ already
  // exist when interpreter_ receives references to them.
  ScriptTest()
      : desktop_(platform::machine::Machine::Desktop()),
        variables_(desktop_, 65001),
        interpreter_(desktop_, variables_, package_, 65001) {
    package_.properties.softwareName = "Demo";
    package_.properties.companyName = "ACME";
    variables_.SetProductNames(u"Demo", u"ACME");
    variables_.List().SetValue(u"%ErrorCode%", u"0");
    interpreter_.Functions().messageBox = [this](const std::u16string& text, const std::u16string& caption,
                                                 unsigned style) {
      boxes_.push_back({platform::text::WideToUtf8(text), platform::text::WideToUtf8(caption), style});
      return answer_;
    };
    interpreter_.Functions().pumpEvents = [] {};
  }

  package::ScriptList Parse(const std::string& source) { return setupbuild::ParseScript({source}); }
  int Run(const std::string& source) {
    lists_.push_back(Parse(source));
    const auto& list = lists_.back();
    // Runs every command, index 0 to size-1; an empty list passes -1 as the last index.
    return interpreter_.Run(list, 0, static_cast<int>(list.size()) - 1, true);
  }
  std::string Var(const char16_t* name) { return platform::text::WideToUtf8(variables_.Value(name)); }
  // True only for a stored entry, not for a name whose value is computed.
  bool Has(const char16_t* name) { return variables_.List().Find(name) >= 0; }
  bool Condition(const std::string& condition) { return interpreter_.EvaluateCondition(condition); }

  platform::machine::Machine& desktop_;
  package::Package package_;
  SetupVariables variables_;
  ScriptInterpreter interpreter_;
  std::vector<RecordedBox> boxes_;
  int answer_ = 1;
  std::deque<package::ScriptList> lists_;  // kept in place: a run may be nested in a hook
};

}  // namespace setup::engine::testing
