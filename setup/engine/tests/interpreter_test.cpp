// Runs, blocks, labels and conditions of the script interpreter, and its variable, list,
// arithmetic and wizard commands.
#include "setup/engine/interpreter.h"

#include "platform/ui/ui.h"
#include "setup/engine/tests/script_fixture.h"

namespace setup::engine::testing {
namespace {

// Each case checks the run's return code and %OUT%; kRunExit and kRunBreak report a run ended by
// EXIT or by a BREAK outside any loop.
TEST_F(ScriptTest, Blocks) {
  struct Case {
    const char* name;
    const char* script;
    int result;
    const char* out;  // %OUT% afterwards; nullptr: never set
  };
  const Case cases[] = {
      {"FOR counts up", R"(SET "%OUT%" ""
FOR "%I%" "1" "3" "L"
SET "%OUT%" "%OUT%%I%"
NEXT "L")", kRunNormal, "123"},
      {"FOR with expanded bounds", R"(SET "%N%" "2"
SET "%OUT%" ""
FOR "%I%" "%N%" "%N%" "L"
SET "%OUT%" "%OUT%<%I%>"
NEXT "L")", kRunNormal, "<2>"},
      {"FOR first above last: no pass", R"(FOR "%I%" "5" "1" "L"
SET "%OUT%" "ran"
NEXT "L")", kRunNormal, nullptr},
      {"BREAK in an IF ends the loop", R"(SET "%OUT%" ""
FOR "%I%" "1" "10" "L"
IF "B" WHEN "%I%=3|"
BREAK
END_IF "B"
SET "%OUT%" "%OUT%%I%"
NEXT "L"
SET "%OUT%" "%OUT%!")", kRunNormal, "12!"},
      {"WHILE", R"(SET "%N%" "0"
SET "%OUT%" ""
WHILE "W" WHEN "%N%<3|"
CALCULATE "%N%" "%N%" "ADDITION" "1"
SET "%OUT%" "%OUT%%N%"
END_WHILE "W")", kRunNormal, "123"},
      {"IF true takes the part before ELSE", R"(IF "A" WHEN "1=1|"
SET "%OUT%" "then"
ELSE "A"
SET "%OUT%" "else"
END_IF "A")", kRunNormal, "then"},
      {"IF false takes the part after ELSE", R"(IF "A" WHEN "1=2|"
SET "%OUT%" "then"
ELSE "A"
SET "%OUT%" "else"
END_IF "A")", kRunNormal, "else"},
      {"IF false without ELSE", R"(SET "%OUT%" "before"
IF "A" WHEN "1=2|"
SET "%OUT%" "then"
END_IF "A")", kRunNormal, "before"},
      {"nested blocks with their own labels", R"(SET "%OUT%" ""
FOR "%I%" "1" "4" "F"
IF "odd" WHEN "%I%=1|"
SET "%OUT%" "%OUT%a"
ELSE "odd"
IF "inner" WHEN "%I%>=3|"
SET "%OUT%" "%OUT%c"
ELSE "inner"
SET "%OUT%" "%OUT%b"
END_IF "inner"
END_IF "odd"
NEXT "F")", kRunNormal, "abcc"},
      {"a block without its end runs to the end of the list", R"(SET "%OUT%" ""
IF "open" WHEN "1=1|"
SET "%OUT%" "%OUT%x"
SET "%OUT%" "%OUT%y")", kRunNormal, "xy"},
      {"GOTO out of an IF at the outermost level", R"(SET "%OUT%" "1"
IF "X" WHEN "1=1|"
GOTO "there"
SET "%OUT%" "bad"
END_IF "X"
SET "%OUT%" "bad too"
LABEL "there"
SET "%OUT%" "%OUT%done")", kRunNormal, "1done"},
      {"GOTO out of a loop inside an IF", R"(SET "%OUT%" ""
FOR "%I%" "1" "5" "F"
IF "X" WHEN "%I%=2|"
GOTO "out"
END_IF "X"
SET "%OUT%" "%OUT%%I%"
NEXT "F"
LABEL "out"
SET "%OUT%" "%OUT%|")", kRunNormal, "1|"},
      {"GOTO backwards makes a loop", R"(SET "%N%" "0"
LABEL "top"
CALCULATE "%N%" "%N%" "ADDITION" "1"
GOTO "top" WHEN "%N%<4|"
SET "%OUT%" "%N%")", kRunNormal, "4"},
      {"GOTO to a missing label does nothing", R"(SET "%OUT%" "a"
GOTO "nowhere"
SET "%OUT%" "%OUT%b")", kRunNormal, "ab"},
      {"EXIT deep inside ends everything", R"(SET "%OUT%" "a"
FOR "%I%" "1" "3" "F"
IF "X" WHEN "%I%=2|"
EXIT
END_IF "X"
SET "%OUT%" "%OUT%%I%"
NEXT "F"
SET "%OUT%" "%OUT%z")", kRunExit, "a1"},
      {"BREAK outside a loop ends the run", R"(SET "%OUT%" "a"
BREAK
SET "%OUT%" "b")", kRunBreak, "a"},
      {"a false condition skips a command", R"(SET "%OUT%" "a"
SET "%OUT%" "b" WHEN "1=2|"
SET "%OUT%" "%OUT%c" WHEN "1=1|")", kRunNormal, "ac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the list per case keeps a previous case's %OUT% from hiding a case that expects the
    // variable never to be set.
    variables_.List().Clear();
    EXPECT_EQ(Run(c.script), c.result);
    // With nullptr the variable must be absent altogether, not empty; in "FOR first above last"
    // the SET never runs.
    if (c.out)
      EXPECT_EQ(Var(u"%OUT%"), c.out);
    else
      EXPECT_FALSE(Has(u"%OUT%"));
  }
}

// A FOR with no pass never assigns its loop variable, so the value set before it stays.
TEST_F(ScriptTest, ForWithoutPassKeepsTheVariable) {
  Run(R"(SET "%I%" "old"
FOR "%I%" "5" "1" "L"
NEXT "L")");
  EXPECT_EQ(Var(u"%I%"), "old");
}

TEST_F(ScriptTest, ForEachSelectedWalksTheListControl) {
  FakeWizard wizard;
  // Each item carries its text and selected flag; only selected items are visited, in list order,
  // so beta is skipped.
  wizard.lists[u"lstParts"].items = {{u"alpha", true}, {u"beta", false}, {u"gamma", true}};
  interpreter_.SetWizard(&wizard);
  const char* script = R"(SET "%OUT%" ""
FOR_EACH_SELECTED "lstParts" "%ITEM%" "E"
SET "%OUT%" "%OUT%%ITEM%;"
END_FOR_EACH "E")";
  Run(script);
  EXPECT_EQ(Var(u"%OUT%"), "alpha;gamma;");
  // A control the page does not have, and no wizard at all: no pass.
  Run(R"(SET "%OUT%" ""
FOR_EACH_SELECTED "lstNone" "%ITEM%" "E"
SET "%OUT%" "x"
END_FOR_EACH "E")");
  // An unknown control name makes no pass, so %OUT% keeps the "" set before the loop.
  EXPECT_EQ(Var(u"%OUT%"), "");
  // Without a wizard there is no list control to find, so the same script makes no pass.
  interpreter_.SetWizard(nullptr);
  Run(script);
  EXPECT_EQ(Var(u"%OUT%"), "");
}

TEST_F(ScriptTest, Conditions) {
  variables_.Set(u"%V%", u"abc");
  variables_.Set(u"%VER%", u"2.10");
  // Every clause ends with "|" and all must hold; a clause without an operator is skipped. Sides
  // of digits and dots compare part by part as numbers, so "2.10>2.9" holds because 10 > 9, while
  // "9<10a" compares byte by byte and '9' is above '1'.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"1=2", true},    // no "|": no clause at all
      {"1=2|", false},  // the same clause, evaluated
      {"1=2|ignored", false},
      {"1=1|1=2", true},  // text after the last "|" does not count
      {"1=1|2=3|", false},
      {"no operator|", true},  // skipped
      {"2.10>2.9|", true},
      {"%VER%>2.9|", true},
      {"1.10>1.9|", true},
      {"1.2=1.2.0|", true},  // missing parts are empty, padded to zeros
      {"1.2.3<1.2.10|", true},
      {"abc<abd|", true},
      {"10=010|", true},
      {"9<10|", true},     // digits: padded
      {"9<10a|", false},   // not digits only: byte by byte
      {"B<a|", true},      // case-sensitive bytes
      {"5>=5|", true},
      {"4<=3|", false},
      {"a!=b|", true},
      {"%V%=abc|", true},
      {"%v%!=abc|", false},
      {"=|", true},         // two empty sides
      {"a=b=c|", false},   // the first "=" splits: "a" and "b=c"
      {"x<=y!=z|", true},  // "!=" is looked for first: "x<=y" against "z"
  };
  for (const auto& [condition, expected] : cases) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(Condition(condition), expected);
  }
}

// %SETUPCOMPONENTS% is compared against the component selection, not as text. With no components
// defined, both = and != hold; once one exists, an empty selection contains nothing.
TEST_F(ScriptTest, ComponentConditions) {
  // No selection and no components: every component clause holds.
  EXPECT_TRUE(Condition("%SETUPCOMPONENTS%=anything|"));
  EXPECT_TRUE(Condition("%SETUPCOMPONENTS%!=anything|"));
  package_.install.components.push_back({"main", "", "", 0, 0, 0});
  EXPECT_FALSE(Condition("%SETUPCOMPONENTS%=main|"));  // components, nothing selected
  // The selection holds "main" and "Extras"; "=" asks whether the expanded other side is one of
  // them, without case, and "!=" whether it is not; ">" gives false here.
  variables_.SetComponentSelection(u"main, Extras");
  variables_.Set(u"%PART%", u"extras");
  const std::pair<const char*, bool> cases[] = {
      {"%SETUPCOMPONENTS%=main|", true},
      {"%SETUPCOMPONENTS%=%PART%|", true},  // the other side is expanded, compared without case
      {"extras=%setupcomponents%|", true},
      {"%SETUPCOMPONENTS%!=main|", false},
      {"%SETUPCOMPONENTS%=other|", false},
      {"%SETUPCOMPONENTS%!=other|", true},
      {"%SETUPCOMPONENTS%>main|", false},
      {"%SETUPCOMPONENTS%=%SETUPCOMPONENTS%|", true},
      {"%SETUPCOMPONENTS%!=%SETUPCOMPONENTS%|", false},
  };
  for (const auto& [condition, expected] : cases) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(Condition(condition), expected);
  }
}

// Values are 32-bit signed: 2147483647 + 1 wraps to -2147483648, and that divided by -1 stays
// -2147483648. Division by zero gives 0, remainder by zero the left value, and an unknown word the
// left value unchanged.
TEST_F(ScriptTest, Calculate) {
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"7", "ADDITION", "5", "12"},
      {"7", "subtraction", "10", "-3"},
      {"-6", "Multiplication", "7", "-42"},
      {"7", "DIVISION", "2", "3"},
      {"-7", "DIVISION", "2", "-3"},  // truncating
      {"7", "DIVISION", "0", "0"},
      {"7", "REMAINDER", "3", "1"},
      {"7", "REMAINDER", "0", "7"},
      {"7", "POWER", "2", "7"},  // unknown word: the left value
      {"2147483647", "ADDITION", "1", "-2147483648"},  // 32 bits wrap
      {"-2147483648", "DIVISION", "-1", "-2147483648"},
      {"-2147483648", "REMAINDER", "-1", "0"},
      {"x12y", "ADDITION", "", "12"},  // the integer conversion of the variables
  };
  for (const auto& [left, operation, right, expected] : cases) {
    SCOPED_TRACE(std::string(left) + " " + operation + " " + right);
    // The first row becomes CALCULATE "%R%" "7" "ADDITION" "5", expecting "12"; the last row shows
    // "x12y" read as 12 and "" as 0.
    Run(std::string("CALCULATE \"%R%\" \"") + left + "\" \"" + operation + "\" \"" + right + "\"");
    EXPECT_EQ(Var(u"%R%"), expected);
  }
}

// LIST_ADD appends even duplicates, LIST_REMOVE drops every match without case, and items are
// separated by ", " only. LIST_ITEM is 1-based, and out-of-range positions give "". Hex covers 32
// bits, so "-1" prints as FFFFFFFF and FFFFFFFF reads back as -1; a leading "$" is accepted.
TEST_F(ScriptTest, ListHexAndPadCommands) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(LIST_ADD "%L%" "a")", "a"},
      {R"(SET "%L%" "a, b"
LIST_ADD "%L%" "c")", "a, b, c"},
      {R"(SET "%L%" "a, b"
LIST_ADD "%L%" "B")", "a, b, B"},  // added again when already there
      {R"(SET "%L%" "a, b"
LIST_ADD "%L%" "b")", "a, b, b"},
      {R"(SET "%L%" "a, b, a, c"
LIST_REMOVE "%L%" "A")", "b, c"},
      {R"(SET "%L%" "a"
LIST_REMOVE "%L%" "a")", ""},
      {R"(LIST_CONTAINS "%R%" "x, y" "Y")", "1"},
      {R"(LIST_CONTAINS "%R%" "x, y" "z")", "0"},
      {R"(LIST_CONTAINS "%R%" "x,y" "y")", "0"},  // ", " separates, "," alone does not
      {R"(LIST_ITEM "%R%" "x, y, z" "2")", "y"},
      {R"(LIST_ITEM "%R%" "x, y, z" "0")", ""},
      {R"(LIST_ITEM "%R%" "x, y, z" "4")", ""},
      {R"(LIST_COUNT "%R%" "x, y, z")", "3"},
      {R"(LIST_COUNT "%R%" "")", "0"},
      {R"(SET "%R%" "255"
TO_HEX "%R%")", "FF"},
      {R"(SET "%R%" "-1"
TO_HEX "%R%")", "FFFFFFFF"},
      {R"(SET "%R%" "0"
TO_HEX "%R%")", "0"},
      {R"(SET "%R%" "ff"
FROM_HEX "%R%")", "255"},
      {R"(SET "%R%" "$1A"
FROM_HEX "%R%")", "26"},
      {R"(SET "%R%" "FFFFFFFF"
FROM_HEX "%R%")", "-1"},
      {R"(SET "%R%" "xyz"
FROM_HEX "%R%")", "0"},
      {R"(SET "%R%" "123456789"
FROM_HEX "%R%")", "0"},  // more than 32 bits
      {R"(SET "%R%" "42"
PAD "%R%" "5")", "00042"},
      {R"(SET "%R%" "123456"
PAD "%R%" "3")", "123456"},
      {R"(SET "%R%" "7"
PAD "%R%" "-3")", "7"},
  };
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    variables_.List().Clear();
    Run(script);
    // Cases that mention %L% check that variable; the rest check %R%.
    const char16_t* name = std::string(script).find("%L%") != std::string::npos ? u"%L%" : u"%R%";
    EXPECT_EQ(Var(name), expected);
  }
  // Counted and reached like every other item.
  Run(R"(SET "%L%" "a, b"
LIST_ADD "%L%" "b"
LIST_COUNT "%R%" "%L%"
LIST_ITEM "%S%" "%L%" "3")");
  // The duplicate "b" that LIST_ADD appended counts: "a, b, b" has 3 items, and item 3 is "b".
  EXPECT_EQ(Var(u"%R%"), "3");
  EXPECT_EQ(Var(u"%S%"), "b");
  Run(R"(SET "%R%" "1"
PAD "%R%" "2000000000")");
  // A width of two billion is capped, so the padded value is 65536 characters long.
  EXPECT_EQ(Var(u"%R%").size(), 65536u);  // held at a sane width
}

TEST_F(ScriptTest, SetRandomAndWait) {
  Run(R"(SET "%D%" "C:\data\" "1"
SET "%E%" "C:\data\"
RANDOM "%R%" "10" "5"
RANDOM "%Z%" "7" "0"
WAIT "1")");
  // SET's third argument "1" strips one trailing backslash; without it the value keeps it.
  EXPECT_EQ(Var(u"%D%"), "C:\\data");
  EXPECT_EQ(Var(u"%E%"), "C:\\data\\");
  // RANDOM "10" "5" gives one of the five values 10 to 14; a count of "0" gives the start value 7
  // itself.
  const int r = std::stoi(Var(u"%R%"));
  EXPECT_GE(r, 10);
  EXPECT_LE(r, 14);
  EXPECT_EQ(Var(u"%Z%"), "7");
}

// Targets that are not a single %NAME% are ignored, also as a FOR loop variable, and such text
// inside a value is kept as written.
TEST_F(ScriptTest, TextsThatAreNoVariableNamesAreNotSet) {
  Run(R"(SET "abc" "x"
SET "" "y"
SET "%" "z"
SET "%a%b%" "w"
FOR "plain" "1" "2" "L"
NEXT "L"
SET "%OUT%" "abc %a%b%")");
  for (const char16_t* name : {u"abc", u"", u"%", u"%a%b%", u"plain"}) EXPECT_FALSE(Has(name));
  // Only %ErrorCode%, which the run sets, and %OUT% exist afterwards.
  EXPECT_EQ(variables_.List().Count(), 2u);  // %ErrorCode% and %OUT%
  EXPECT_EQ(Var(u"%OUT%"), "abc %a%b%");
}

TEST_F(ScriptTest, MessageAndQuestion) {
  // answer_ is what the fake message box returns; QUESTION stores "YES" for 6 and "NO" for 7.
  answer_ = 6;  // Yes
  variables_.Set(u"%ASK%", u"no");
  Run(R"(SET "%WHO%" "world"
MESSAGE "Hello %WHO%" "Text for %WHO%" "INFORMATION"
MESSAGE "c" "t" "information"
QUESTION "%ASK%" "Caption" "Go on?" "QUESTION"
QUESTION "%ASK2%" "Caption" "Really?" "WARNING")");
  ASSERT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(boxes_[0].caption, "Hello world");
  EXPECT_EQ(boxes_[0].text, "Text for world");
  EXPECT_EQ(boxes_[0].style, platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
  EXPECT_EQ(boxes_[1].style, platform::ui::MB_OK);  // icons match in upper case only
  // With the QUESTION icon the second button is the default; with WARNING it is not.
  EXPECT_EQ(boxes_[2].style, platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION | platform::ui::MB_DEFBUTTON2);
  EXPECT_EQ(boxes_[3].style, platform::ui::MB_YESNO | platform::ui::MB_ICONWARNING);
  EXPECT_EQ(Var(u"%ASK%"), "YES");
  answer_ = 7;
  // An empty icon word still asks Yes/No, and the answer 7 stores "NO".
  Run(R"(QUESTION "%ASK%" "c" "t" "")");
  EXPECT_EQ(Var(u"%ASK%"), "NO");
}

TEST_F(ScriptTest, WizardCommandsAndTheEndOfRun) {
  FakeWizard wizard;
  interpreter_.SetWizard(&wizard);
  // Unknown codes and wizard commands go to the hook with their arguments unexpanded.
  Run(R"(SET "%X%" "1"
NEXT_DIALOG
GOTO_DIALOG "%X%"
LIST_CONTROL_ADD "lst" "%X%"
OP45
OP200)");
  // SET is handled by the interpreter itself, so only the five other commands reach the hook, with
  // "%X%" left unexpanded in GOTO_DIALOG's first and LIST_CONTROL_ADD's second argument.
  ASSERT_EQ(wizard.calls.size(), 5u);
  EXPECT_EQ(wizard.calls[0].op, 16);
  EXPECT_EQ(wizard.calls[1].op, 18);
  EXPECT_EQ(wizard.calls[1].a1, "%X%");
  EXPECT_EQ(wizard.calls[2].a2, "%X%");
  EXPECT_EQ(wizard.calls[3].op, 45);
  EXPECT_EQ(wizard.calls[4].op, 200);
  EXPECT_EQ(wizard.endOfRuns, 0);

  // Closing the wizard ends the script, also from inside a block.
  wizard.calls.clear();
  // CLOSE_WIZARD (op 15) reaches the hook and then stops the run at once, even inside the IF, yet
  // the run reports kRunNormal.
  EXPECT_EQ(Run(R"(SET "%OUT%" "a"
IF "X" WHEN "1=1|"
CLOSE_WIZARD
SET "%OUT%" "b"
END_IF "X"
SET "%OUT%" "c")"),
            kRunNormal);
  EXPECT_EQ(Var(u"%OUT%"), "a");
  ASSERT_EQ(wizard.calls.size(), 1u);
  EXPECT_EQ(wizard.calls[0].op, 15);

  // On the "INSTALL" page with no installation running, an outermost run ends with the
  // hook; block bodies do not, and neither does a run while installing.
  wizard.page = u"Install";
  // The page name "Install" matches without case, and EndOfRun fires once for the outermost run
  // although the IF body also runs; the fake then clears its page name.
  Run(R"(IF "X" WHEN "1=1|"
SET "%OUT%" "x"
END_IF "X")");
  EXPECT_EQ(wizard.endOfRuns, 1);
  EXPECT_EQ(wizard.page, u"");
  wizard.page = u"INSTALL";
  wizard.installing = true;
  Run(R"(SET "%OUT%" "y")");
  // While installing, the end of the run does not call the hook.
  EXPECT_EQ(wizard.endOfRuns, 1);
  wizard.installing = false;
  Run(R"(FINISH_WIZARD)");
  EXPECT_EQ(wizard.endOfRuns, 1);  // the page was left
  Run(R"(EXIT)");
  // A run that ends through EXIT also counts as the end of an outermost run.
  EXPECT_EQ(wizard.endOfRuns, 2);

  // Without a wizard, wizard commands do nothing.
  interpreter_.SetWizard(nullptr);
  // With no wizard hook, NEXT_DIALOG is dropped and the run goes on to the SET.
  EXPECT_EQ(Run(R"(NEXT_DIALOG
SET "%OUT%" "after")"),
            kRunNormal);
  EXPECT_EQ(Var(u"%OUT%"), "after");
}

TEST_F(ScriptTest, AStoredTextLongerThanItsFieldIsCut) {
  // The stored form: a count, then the op code and the scrambled texts, each with its length.
  std::string bytes;
  // Appends v as four bytes, low byte first.
  auto u32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto text = [&](const std::string& t) {
    u32(static_cast<std::uint32_t>(t.size()));
    bytes += package::Scramble(t);
  };
  // One command follows: op 56 with SET's three texts and its condition, the second text 1500
  // characters long.
  u32(1);
  u32(56);  // SET: three texts, then the condition
  text("%LONG%");
  text(std::string(1500, 'x'));
  text("");
  text("");
  package::MemorySource source(bytes);
  package::BinaryReader reader(source);
  const package::ScriptList list = package::ReadScriptList(reader);
  EXPECT_TRUE(interpreter_.RunScript(list));
  // Reading cuts the stored text to 999 characters.
  EXPECT_EQ(Var(u"%LONG%"), std::string(999, 'x'));
}

TEST(ScriptSource, TakesEveryOperationAndPrintsItBack) {
  for (int code = 0; code < 256; ++code) {
    package::ScriptCommand command;
    command.op = static_cast<std::uint8_t>(code);
    // Every code from 0 to 255 gets as many arguments as its stored form has, plus a condition;
    // formatting and then parsing must give back an equal command.
    for (int a = 0; a < package::StoredArgumentCount(command.op); ++a) command.args[a] = "arg" + std::to_string(a);
    command.condition = "%X%=1|";
    const std::string line = setupbuild::FormatScriptLine(command);
    auto back = setupbuild::ParseScriptLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(*back, command) << line;
  }
}

// EXIT and BREAK stop a run without counting as failures, and an empty list runs nothing and also
// succeeds.
TEST_F(ScriptTest, RunScriptIsTrueUnlessACommandFailed) {
  EXPECT_TRUE(interpreter_.RunScript(Parse(R"(EXIT)")));
  EXPECT_TRUE(interpreter_.RunScript(Parse(R"(BREAK)")));
  EXPECT_TRUE(interpreter_.RunScript({}));
}

}  // namespace
}  // namespace setup::engine::testing
