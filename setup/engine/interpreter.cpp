/*
 * Runs package script lists for the setup engine. RunScript starts one outermost Run over the
 * whole list. Run checks each command's condition and hands the command to Execute. Block commands
 * (FOR, WHILE, IF, FOR EACH) run their bodies through nested Run calls that are not outermost. A
 * nested run's end code (failure, EXIT, GOTO, BREAK) is handed upward by NestedEnds, and only the
 * outermost run turns a GOTO into a jump. The state shared across calls is gotoTarget_, set when a
 * nested GOTO is found, and leftPage_, set when a wizard command leaves the page.
 */
#include "setup/engine/interpreter.h"

#include <algorithm>
#include <exception>

#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace setup::engine {

namespace text = platform::text;
using package::ScriptCommand;
using package::ScriptList;

ScriptInterpreter::ScriptInterpreter(platform::machine::Machine& desktop, SetupVariables& variables,
                                     const package::Package& package, unsigned codePage)
    : desktop_(desktop),
      variables_(variables),
      package_(package),
      codePage_(codePage),
      transfer_(desktop.Files()),
      random_(std::random_device{}()) {
  // These are the default hooks: a real message box and event pumping. Callers may replace them
  // through Functions(), as the fuzz target replaces the message box.
  functions_.messageBox = [](const std::u16string& text, const std::u16string& caption, unsigned style) {
    return platform::ui::MessageBox(nullptr, text, caption, style);
  };
  functions_.pumpEvents = [] { platform::ui::ProcessPendingEvents(); };
}

ScriptInterpreter::~ScriptInterpreter() = default;

// --- runs and blocks -------------------------------------------------------------------------

bool ScriptInterpreter::RunScript(const ScriptList& list) {
  // The last index is size minus 1: an empty list gives -1, no command runs, and the result is
  // normal.
  return Run(list, 0, static_cast<int>(list.size()) - 1, true) != kRunFailed;
}

int ScriptInterpreter::Run(const ScriptList& list, int first, int last, bool outermost) {
  const int count = static_cast<int>(list.size());
  int i = std::max(first, 0);
  while (i <= last && i < count) {
    const ScriptCommand& c = list[i];
    // WHILE and IF test their own condition inside RunBlock (WHILE before each pass), so that
    // condition is not tested here as well.
    if (c.op != op::kWhile && c.op != op::kIf && !EvaluateCondition(c.condition)) {
      ++i;
      continue;
    }
    Step step;
    try {
      // An exception from any command, nested blocks included, turns into a failed Return at this
      // level.
      step = Execute(list, i, outermost);
    } catch (const std::exception&) {
      // A store that fails underneath (the registry's database, the disk) ends the run as a
      // failure instead of taking the program down.
      step = {Flow::Return, kRunFailed, 0};
    }
    switch (step.flow) {
      case Flow::Next:
        ++i;
        break;
      case Flow::Jump:
        i = step.next;
        break;
      case Flow::Return:
        if (outermost) {
          // A wizard command that left the page ends the script as a normal end, without the
          // end-of-run hook: the page is gone.
          const bool leftPage = leftPage_;
          leftPage_ = false;
          // The flag is cleared before returning so that the next outermost run starts without it.
          if (leftPage) return kRunNormal;
          AfterOutermostRun();
        }
        return step.result;
    }
  }
  // Falling off the end of the list is a normal end, and the end-of-run hook runs just as it does
  // for a normal Return.
  if (outermost) AfterOutermostRun();
  return kRunNormal;
}

void ScriptInterpreter::AfterOutermostRun() {
  // The hook fires only while the wizard shows the page named INSTALL (in any case) and the engine
  // is not installing.
  if (wizard_ && !wizard_->Installing() && text::EqualsIgnoreCase(wizard_->CurrentPageName(), u"INSTALL")) {
    wizard_->EndOfRun();
  }
}

int ScriptInterpreter::FindClosing(const ScriptList& list, int from, std::uint8_t closeOp,
                                   const std::string& label) const {
  for (int j = from; j < static_cast<int>(list.size()); ++j) {
    // The end is the first command with that op and label after from. Nesting is not counted, so
    // inner blocks need labels of their own.
    if (list[j].op == closeOp && list[j].args[0] == label) return j;
  }
  return static_cast<int>(list.size());  // a block without its end runs to the end of the list
}

// Returns true when the nested end code must end the current command with the step it fills in. It
// returns false when the caller goes on. Example: a GOTO found two blocks deep returns kRunGoto
// through the inner block. The outermost block then turns it into a jump to the command after the
// label (gotoTarget_ + 1).
bool ScriptInterpreter::NestedEnds(int nested, bool outermost, bool loop, Step& step) {
  switch (nested) {
    case kRunFailed:
    case kRunExit:
      step = {Flow::Return, nested, 0};
      return true;
    case kRunGoto:
      step = outermost ? Step{Flow::Jump, kRunNormal, gotoTarget_ + 1} : Step{Flow::Return, kRunGoto, 0};
      return true;
    case kRunBreak:
      if (loop) return false;  // the loop ends; the caller goes on after it
      step = {Flow::Return, kRunBreak, 0};
      return true;
    default:
      return false;
  }
}

ScriptInterpreter::Step ScriptInterpreter::Execute(const ScriptList& list, int index, bool outermost) {
  const ScriptCommand& c = list[index];
  switch (c.op) {
    case op::kFor:
    case op::kWhile:
    case op::kIf:
    case op::kForEachSelected:
      return RunBlock(list, index, outermost);
    case op::kNext:
    case op::kEndWhile:
    case op::kEndIf:
    case op::kEndForEach:
    case op::kElse:
    case op::kLabel:
      return {};
    case op::kGoto: {
      // The list is searched from the top, so with two LABELs of the same name the first one is
      // used.
      for (int j = 0; j < static_cast<int>(list.size()); ++j) {
        if (list[j].op == op::kLabel && list[j].args[0] == c.args[0]) {
          if (outermost) return {Flow::Jump, kRunNormal, j + 1};
          // A nested run cannot move the outer index itself: it records the label's index and
          // returns kRunGoto until the outermost level jumps.
          gotoTarget_ = j;
          return {Flow::Return, kRunGoto, 0};
        }
      }
      return {};  // no such label: no effect
    }
    case op::kExit:
      return {Flow::Return, kRunExit, 0};
    case op::kBreak:
      return {Flow::Return, kRunBreak, 0};
    case op::kCloseWizard:
    case op::kFinishWizard:
      PassToWizard(c);
      // The page is left: the whole script ends, also from inside a block.
      leftPage_ = true;
      // PassToWizard has already run, and the EXIT code carries the end out of any blocks. The
      // outermost Run then sees leftPage_ and ends normally.
      return {Flow::Return, kRunExit, 0};
    default:
      Command(c);
      return {};
  }
}

ScriptInterpreter::Step ScriptInterpreter::RunBlock(const ScriptList& list, int index, bool outermost) {
  const ScriptCommand& c = list[index];
  Step step;
  int close = 0;
  switch (c.op) {
    case op::kFor: {
      // The body ends at the NEXT whose first argument equals the FOR's fourth argument text,
      // before expansion.
      close = FindClosing(list, index + 1, op::kNext, c.args[3]);
      // Both bounds are read once, before the loop. From 1 to 3 runs the body three times with the
      // variable set to 1, 2 and 3; a from above to runs it zero times.
      const std::int64_t from = IntegerOf(Arg(c, 2));
      const std::int64_t to = IntegerOf(Arg(c, 3));
      for (std::int64_t v = from; v <= to; ++v) {
        SetNamed(Raw(c.args[0]), text::AsciiToWide(std::to_string(v)));
        int nested = Run(list, index + 1, close - 1, false);
        if (NestedEnds(nested, outermost, true, step)) return step;
        // NestedEnds returns false for BREAK inside a loop, so only this line ends the loop. The
        // run then goes on after NEXT.
        if (nested == kRunBreak) break;
      }
      break;
    }
    case op::kWhile: {
      close = FindClosing(list, index + 1, op::kEndWhile, c.args[0]);
      while (EvaluateCondition(c.condition)) {
        int nested = Run(list, index + 1, close - 1, false);
        if (NestedEnds(nested, outermost, true, step)) return step;
        if (nested == kRunBreak) break;
      }
      break;
    }
    case op::kIf: {
      close = FindClosing(list, index + 1, op::kEndIf, c.args[0]);
      int elseAt = -1;
      // Only an ELSE carrying the IF's own label counts; an ELSE of an inner block is passed over.
      for (int j = index + 1; j < close; ++j) {
        if (list[j].op == op::kElse && list[j].args[0] == c.args[0]) {
          elseAt = j;
          break;
        }
      }
      int nested = kRunNormal;
      if (EvaluateCondition(c.condition))
        nested = Run(list, index + 1, (elseAt >= 0 ? elseAt : close) - 1, false);
      else if (elseAt >= 0)
        nested = Run(list, elseAt + 1, close - 1, false);
      // An IF is not a loop: a BREAK inside it goes on up to the enclosing loop, or ends the run
      // at the top.
      if (NestedEnds(nested, outermost, false, step)) return step;
      break;
    }
    case op::kForEachSelected: {
      close = FindClosing(list, index + 1, op::kEndForEach, c.args[2]);
      const std::u16string name = Raw(c.args[0]);
      // The control is looked up again for each item: the body may change the page.
      for (int item = 0;; ++item) {
        ScriptListControl* control = wizard_ ? wizard_->FindListControl(name) : nullptr;
        if (!control || item >= control->ItemCount()) break;
        // An unselected item is skipped, and the count still advances to the next item.
        if (!control->Selected(item)) continue;
        SetNamed(Raw(c.args[1]), control->ItemText(item));
        int nested = Run(list, index + 1, close - 1, false);
        if (NestedEnds(nested, outermost, true, step)) return step;
        if (nested == kRunBreak) break;
      }
      break;
    }
  }
  // After the block, the run continues after its closing command. A block without an end has close
  // at the list size, so this index ends the enclosing Run.
  return {Flow::Jump, kRunNormal, close + 1};
}

// --- conditions ------------------------------------------------------------------------------

namespace {

// True for a non-empty text made only of digits, plus points when points is set. "1.2" passes only
// with points; "" never passes.
bool AllOf(std::string_view s, bool points) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (points && c == '.'))) return false;
  }
  return true;
}

// The shorter text is padded on the left with zeros so that a byte comparison orders numbers: "9"
// against "10" becomes "09" against "10".
void PadPair(std::string& a, std::string& b) {
  if (a.size() < b.size()) a.insert(0, b.size() - a.size(), '0');
  if (b.size() < a.size()) b.insert(0, a.size() - b.size(), '0');
}

// Every point starts a new part, empty parts included: "1..2" gives "1", "" and "2".
std::vector<std::string> SplitPoints(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

// Example: "%A%=1|%B%>2|" holds only when both clauses hold. A condition with no "|" at all,
// including an empty one, is always true.
bool ScriptInterpreter::EvaluateCondition(std::string_view condition) {
  const std::u16string wide = Raw(std::string(condition));
  std::size_t start = 0;
  while (true) {
    std::size_t bar = wide.find(u'|', start);
    if (bar == std::u16string::npos) return true;  // text after the last "|" does not count
    if (!EvaluateClause(std::u16string_view(wide).substr(start, bar - start))) return false;
    start = bar + 1;
  }
}

bool ScriptInterpreter::EvaluateClause(std::u16string_view clause) {
  // The two-character operators are tried before "=", ">" and "<". Otherwise ">=" would be found
  // as ">" and the right side would start with "=".
  static constexpr std::u16string_view kOperators[] = {u"!=", u">=", u"<=", u"=", u">", u"<"};
  std::u16string_view oper;
  std::size_t at = std::u16string_view::npos;
  for (auto candidate : kOperators) {
    at = clause.find(candidate);
    if (at != std::u16string_view::npos) {
      oper = candidate;
      break;
    }
  }
  if (at == std::u16string_view::npos) return true;  // no operator: the clause is skipped
  const std::u16string_view left = clause.substr(0, at);
  const std::u16string_view right = clause.substr(at + oper.size());

  const bool leftComponents = text::EqualsIgnoreCase(left, u"%SETUPCOMPONENTS%");
  const bool rightComponents = text::EqualsIgnoreCase(right, u"%SETUPCOMPONENTS%");
  if (leftComponents || rightComponents) {
    if (leftComponents && rightComponents) return oper == u"=";
    const std::u16string& selection = variables_.ComponentSelection();
    // With nothing selected and a package without components, every component test holds, whatever
    // the operator.
    if (selection.empty() && package_.install.components.empty()) return true;
    const bool has = SelectionHas(selection, variables_.Expand(leftComponents ? right : left));
    if (oper == u"=") return has;
    if (oper == u"!=") return !has;
    // Ordering operators have no meaning for membership and give false.
    return false;
  }

  std::string a = Ansi(variables_.Expand(left));
  std::string b = Ansi(variables_.Expand(right));
  // Texts that are not all digits or points are compared as they stand, byte by byte.
  if (AllOf(a, false) && AllOf(b, false)) {
    PadPair(a, b);
  } else if (AllOf(a, true) && AllOf(b, true)) {
    auto pa = SplitPoints(a), pb = SplitPoints(b);
    // Missing parts become empty and are then padded to zeros: "1.2" against "1.2.0" compares
    // "1.2.0" with "1.2.0", which is equal. "1.10" against "1.9" compares "1.10" with "1.09",
    // which is greater.
    pa.resize(std::max(pa.size(), pb.size()));
    pb.resize(pa.size());
    a.clear();
    b.clear();
    for (std::size_t i = 0; i < pa.size(); ++i) {
      PadPair(pa[i], pb[i]);
      a += (i ? "." : "") + pa[i];
      b += (i ? "." : "") + pb[i];
    }
  }
  // Byte by byte, as unsigned bytes.
  const int order = std::string_view(a).compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  if (oper == u"!=") return order != 0;
  if (oper == u">=") return order >= 0;
  if (oper == u"<=") return order <= 0;
  if (oper == u"=") return order == 0;
  if (oper == u">") return order > 0;
  return order < 0;
}

// --- helpers -----------------------------------------------------------------------------------

std::string ScriptInterpreter::Ansi(std::u16string_view wide) const { return text::WideToAnsi(wide, codePage_); }

std::u16string ScriptInterpreter::FromAnsi(std::string_view bytes) const { return text::AnsiToWide(bytes, codePage_); }

// "%A%" is a variable name. "%%" is too short, and "%a%b%" holds an inner "%", so neither is one.
bool IsVariableName(std::u16string_view name) {
  return name.size() >= 3 && name.front() == u'%' && name.back() == u'%' &&
         name.substr(1, name.size() - 2).find(u'%') == std::u16string_view::npos;
}

void ScriptInterpreter::SetNamed(const std::u16string& name, std::u16string_view value, bool removeTrailingBackslash) {
  // A text that is no variable name ("", "abc", "%") would be stored, and every later
  // expansion would replace it wherever it occurs: such a command sets nothing.
  if (IsVariableName(name)) variables_.Set(name, value, removeTrailingBackslash);
}

void ScriptInterpreter::SetVar(const ScriptCommand& c, std::u16string_view value, bool removeTrailingBackslash) {
  SetNamed(Raw(c.args[0]), value, removeTrailingBackslash);
}

void ScriptInterpreter::Pump() {
  // The hook may be empty, as set by a caller; then nothing is pumped.
  if (functions_.pumpEvents) functions_.pumpEvents();
}

void ScriptInterpreter::PassToWizard(const ScriptCommand& c) {
  if (wizard_) wizard_->Command(c.op, Raw(c.args[0]), Raw(c.args[1]), Raw(c.args[2]));
}

}  // namespace setup::engine
