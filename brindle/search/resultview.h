#pragma once
// The list of matching contacts for a finger: two lines a contact (the name with the typed
// letters in yellow, then a number and address), striped rows, a scroll bar that is dragged
// along the right edge, the pressed row, and the arrow keys.
#include <functional>
#include <vector>

#include "brindle/framework/wndcontrol.h"
#include "brindle/search/contactlist.h"
#include "brindle/search/search.h"

namespace BRN::UI {

inline constexpr int kNameFontHeight = 17;
inline constexpr int kDetailsFontHeight = 10;
// The height of one result: both lines and a gap.
inline const int RowHeight = kNameFontHeight + kDetailsFontHeight + 5;

class ResultView : public TKW::UI::WndControl {
 public:
  struct Hit {
    TKW::UI::Rect rect;
    const SearchResult* result = nullptr;
  };

  explicit ResultView(TypedKeys* typedKeys);
  ~ResultView() override;

  // Back to the top, a new search over the contact list, and a repaint.
  virtual void Refresh();

  // What a tap on a row does: called on release with this view's window and the row's item
  // index (the program opens the contact's action dialog over the view).
  using OpenContactHandler = std::function<void(platform::win::HWND view, int itemIndex)>;
  void SetOpenContactHandler(OpenContactHandler handler) { openContact = std::move(handler); }
  const OpenContactHandler& GetOpenContactHandler() const { return openContact; }

  void OnPaint(platform::win::HDC hdc) override;
  void OnLButtonDown(platform::win::WPARAM flags, int x, int y) override;
  void OnLButtonUp(platform::win::WPARAM flags, int x, int y) override;
  void OnMouseMove(platform::win::WPARAM flags, int x, int y) override;
  void OnMouseLeave() override;
  void OnKeyDown(platform::win::WPARAM key) override;

  const SearchResults& GetResults() const { return results; }
  const std::vector<Hit>& GetHitList() const { return hitList; }
  int GetScrollOffset() const { return scrollOffset; }
  const SearchResult* GetPressedResult() const { return pressedResult; }
  bool IsScrollBarShown() const { return scrollBarShown; }
  bool IsDraggingScrollBar() const { return draggingScrollBar; }

 private:
  void Track(int x, int y);
  void Invalidate();

  TypedKeys* typedKeys;
  platform::win::HFONT nameFont;
  platform::win::HFONT detailsFont;
  int scrollOffset = 0;
  std::vector<Hit> hitList;
  SearchResults results;
  const SearchResult* pressedResult = nullptr;
  bool scrollBarShown = false;
  bool draggingScrollBar = false;
  OpenContactHandler openContact;
};

}  // namespace BRN::UI
