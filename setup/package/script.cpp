/*
 * Maps script operation codes to readable names and back, tells how many argument texts each code
 * stores, and reads a stored command list. ReadScriptList reads a count, then for each command the
 * low byte of a u32 code. StoredArgumentCount decides how many argument texts follow, and a
 * condition text always comes last. Each text goes through ReadScriptText: its length is checked
 * against the bytes left, it is unscrambled with Scramble, then cut with CutToField. The name
 * table and the argument-count tables are separate, so a code can have a count but no name.
 */
#include "setup/package/script.h"

#include <algorithm>
#include <cctype>

namespace setup::package {

namespace {

// Pairs an operation code with the name that OperationName prints and OperationByName accepts.
struct Operation {
  std::uint8_t op;
  const char* name;
};

// Names of the operations that scripts use; codes missing here are written "OPn".
constexpr Operation kOperations[] = {
    {1, "MESSAGE"},
    {2, "QUESTION"},
    {4, "OPEN"},
    {5, "FILE_OPEN"},
    {6, "FILE_WRITE"},
    {7, "FILE_WRITE_LINE"},
    {8, "FILE_READ"},
    {9, "FILE_READ_LINE"},
    {10, "FILE_CLOSE"},
    {11, "REGISTRY_READ"},
    {12, "REGISTRY_WRITE"},
    {13, "REGISTRY_DELETE"},
    {15, "CLOSE_WIZARD"},
    {16, "NEXT_DIALOG"},
    {17, "PREVIOUS_DIALOG"},
    {18, "GOTO_DIALOG"},
    {19, "SHOW_SECONDARY_DIALOG"},
    {20, "CHOOSE_FOLDER"},
    {21, "RELOAD_CONTROLS"},
    {22, "STORE_CONTROLS"},
    {23, "INSTALL"},
    {24, "CALL_DLL"},
    {25, "FINISH_WIZARD"},
    {26, "RUN"},
    {27, "DELETE_FILE"},
    {28, "COPY_FILE"},
    {29, "FOR"},
    {30, "NEXT"},
    {31, "WHILE"},
    {32, "END_WHILE"},
    {33, "LIST_CONTROL_ADD"},
    {34, "LIST_CONTROL_CLEAR"},
    {35, "CALCULATE"},
    {36, "FILE_INFO"},
    {37, "FIND_FILE"},
    {38, "CREATE_FOLDER"},
    {39, "REMOVE_FOLDER"},
    {40, "CREATE_SHORTCUT"},
    {41, "DELETE_SHORTCUT"},
    {42, "RANDOM"},
    {43, "WINDOW_EXISTS"},
    {44, "CLOSE_WINDOW"},
    {46, "IF"},
    {47, "END_IF"},
    {48, "LABEL"},
    {49, "GOTO"},
    {50, "EXIT"},
    {52, "DOWNLOAD"},
    {53, "POST"},
    {54, "GET_TEXT"},
    {55, "BREAK"},
    {56, "SET"},
    {57, "IS_INSTALLED"},
    {58, "REMOVE_PRODUCT"},
    {59, "REUSE_PREVIOUS_SELECTION"},
    {60, "REPAINT"},
    {61, "DEVICE_PRESENT"},
    {62, "DEVICE_OWNER"},
    {63, "DEVICE_VERSION"},
    {64, "DEVICE_RUN"},
    {65, "DEVICE_FILE_INFO"},
    {66, "DEVICE_FIND"},
    {67, "DEVICE_CREATE_FOLDER"},
    {68, "DEVICE_REMOVE_FOLDER"},
    {69, "DEVICE_FILE_OPEN"},
    {70, "DEVICE_FILE_WRITE"},
    {71, "DEVICE_FILE_WRITE_LINE"},
    {72, "DEVICE_FILE_READ"},
    {73, "DEVICE_FILE_READ_LINE"},
    {74, "DEVICE_FILE_CLOSE"},
    {75, "DEVICE_REGISTRY_READ"},
    {76, "DEVICE_REGISTRY_WRITE"},
    {77, "DEVICE_REGISTRY_DELETE"},
    {78, "DEVICE_COPY"},
    {79, "UPLOAD"},
    {80, "DOWNLOAD_FROM_DEVICE"},
    {81, "DEVICE_DELETE_FILE"},
    {82, "DEVICE_APP_INSTALLED"},
    {83, "DEVICE_BUILD"},
    {84, "DEVICE_PROCESSOR"},
    {85, "DEVICE_EXTRA_PROCESSOR"},
    {86, "DEVICE_FREE_SPACE"},
    {87, "PALM_USER_COUNT"},
    {88, "PALM_USER_NAME"},
    {89, "FOR_EACH_SELECTED"},
    {90, "END_FOR_EACH"},
    {91, "LIST_SELECT_ALL"},
    {92, "LIST_DESELECT_ALL"},
    {93, "LIST_SELECT"},
    {94, "LIST_ADD"},
    {95, "LIST_REMOVE"},
    {96, "LIST_CONTAINS"},
    {97, "LIST_ITEM"},
    {98, "LIST_COUNT"},
    {99, "LIST_CONTROL_SORT"},
    {100, "LIST_CONTROL_LANGUAGES"},
    {101, "ENABLE_BUTTON"},
    {102, "DISABLE_BUTTON"},
    {105, "ELSE"},
    {106, "TO_HEX"},
    {107, "FROM_HEX"},
    {108, "DEVICE_PROBE_TEXT"},
    {109, "DEVICE_XSCALE"},
    {110, "WAIT"},
    {111, "ABORT_DOWNLOAD"},
    {112, "PAD"},
};

// Argument counts by code, kept apart from kOperations. Codes such as 0, 3, 14 and 51 carry
// arguments yet have no name. A code in none of these tables, such as 45, stores no arguments.
constexpr std::uint8_t kFiveArguments[] = {0, 11, 24, 40, 75};
constexpr std::uint8_t kFourArguments[] = {2, 12, 29, 35, 76};
constexpr std::uint8_t kThreeArguments[] = {1, 5, 13, 26, 36, 37, 42, 43, 44, 56, 57, 58, 65, 66, 69, 77, 89, 96, 97};
constexpr std::uint8_t kTwoArguments[] = {3,  8,  14, 21, 28, 33, 41, 52, 53, 54, 62, 63,
                                          64, 72, 78, 79, 80, 86, 88, 93, 94, 95, 98, 112};
constexpr std::uint8_t kOneArgument[] = {4,  6,  7,  9,  18, 19,  20,  27,  30,  31,  32,  34,  38,  39,  46,
                                         47, 48, 49, 51, 61, 67,  68,  70,  71,  73,  81,  82,  83,  84,  85,
                                         87, 90, 91, 92, 99, 100, 101, 102, 105, 106, 107, 108, 109, 110};

// Linear search. N is deduced from the array reference, so only whole arrays can be passed, not
// pointers.
template <std::size_t N>
bool In(const std::uint8_t (&codes)[N], std::uint8_t op) {
  return std::find(std::begin(codes), std::end(codes), op) != std::end(codes);
}

// Ten characters plus the terminating NUL. Scramble indexes it modulo 10, so the NUL is never
// used.
constexpr char kKey[] = "kvr-glandu";

}  // namespace

// The tables are checked from five down, so a code listed in two tables would get the larger
// count. Example: 24 is in kFiveArguments and yields 5; 45 is in no table and yields 0.
int StoredArgumentCount(std::uint8_t op) {
  if (In(kFiveArguments, op)) return 5;
  if (In(kFourArguments, op)) return 4;
  if (In(kThreeArguments, op)) return 3;
  if (In(kTwoArguments, op)) return 2;
  if (In(kOneArgument, op)) return 1;
  return 0;
}

// Returns the name of the first entry with this code; an unnamed code such as 45 becomes "OP45".
std::string OperationName(std::uint8_t op) {
  for (const auto& operation : kOperations) {
    if (operation.op == op) return operation.name;
  }
  return "OP" + std::to_string(op);
}

std::optional<std::uint8_t> OperationByName(std::string_view name) {
  std::string upper(name);
  // Each byte goes through unsigned char before std::toupper, so bytes above 127 never reach it as
  // negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& operation : kOperations) {
    if (upper == operation.name) return operation.op;
  }
  // The OPn spelling takes 1 to 3 digits after "OP", which keeps value at most 999 so it cannot
  // overflow. "op7" gives 7 even though 7 has a table name. "OP256", "OP" and "OP1234" give
  // nullopt.
  if (upper.size() > 2 && upper.size() <= 5 && upper.compare(0, 2, "OP") == 0) {
    unsigned value = 0;
    for (std::size_t i = 2; i < upper.size(); ++i) {
      // Any non-digit ends the lookup at once, since no table name matched either.
      if (!std::isdigit(static_cast<unsigned char>(upper[i]))) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(upper[i] - '0');
    }
    if (value <= 255) return static_cast<std::uint8_t>(value);
  }
  return std::nullopt;
}

// XOR with a fixed byte per position is its own inverse, so Scramble(Scramble(t)) == t and the
// length never changes. The key restarts at index 0 for each text, so every text is scrambled on
// its own.
std::string Scramble(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ kKey[i % 10]);
  return out;
}

namespace {
std::string ReadScriptText(BinaryReader& in) {
  std::uint32_t length = in.U32();
  // The length is checked against the remaining bytes before any are taken, so an oversized length
  // is reported through Fail with its size.
  if (length > in.Remaining()) in.Fail("a script text of " + std::to_string(length) + " bytes runs past the end of the file");
  // Unscrambling comes before CutToField, so the NUL search and the length cut apply to the plain
  // bytes, not the scrambled ones.
  return CutToField(Scramble(in.Bytes(length)));
}
}  // namespace

ScriptList ReadScriptList(BinaryReader& in) {
  std::uint32_t count = in.U32();
  // The reserve below comes only after this check has had the chance to reject the count.
  in.CheckCount(count, 8, "script command");  // an op code and an empty condition at least
  ScriptList list;
  list.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    ScriptCommand command;
    // Only the low byte counts: a stored code of 0x118 reads as 24, which then stores five
    // arguments.
    command.op = static_cast<std::uint8_t>(in.U32() & 0xFF);
    int stored = StoredArgumentCount(command.op);
    // Arguments fill args from index 0. Slots past the stored count stay empty strings, and
    // operator== compares them too.
    for (int a = 0; a < stored; ++a) command.args[a] = ReadScriptText(in);
    // The condition follows the arguments and is read for every command, even one with no
    // arguments.
    command.condition = ReadScriptText(in);
    list.push_back(std::move(command));
  }
  return list;
}

}  // namespace setup::package
