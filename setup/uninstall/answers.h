#pragma once
// Answers of the file prompt (the system's modal results), shared by the window and the
// logic that asks through it.
namespace setup::uninstall {

inline constexpr int kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7, kAnswerNoToAll = 9, kAnswerYesToAll = 10;

}  // namespace setup::uninstall
