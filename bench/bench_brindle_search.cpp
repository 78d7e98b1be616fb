// brindle's search over 1,000, 10,000 and 100,000 contacts: the first key, the fifth key,
// five keys at once, a swipe back and the empty search (the groups taps on the keyboard
// give), the making of the index, and the result view painting a full screen of results.
// Every keystroke should stay far below one frame (16 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brindle/search/contactlist.h"
#include "brindle/search/resultview.h"
#include "brindle/search/search.h"
#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"

namespace {

using namespace BRN;

const char* const kGiven[] = {"John",  "Anna",   "Mary",   "Peter", "Susan", "James", "Linda", "Robert",
                              "Karen", "Michael", "Olivia", "Hiro",  "Zoe",   "Omar",  "Ines",  "Bjorn"};
const char* const kFamily[] = {"Smith",  "Johnson", "Williams", "Brown", "Jones",   "Garcia", "Miller", "Davis",
                               "Wilson", "Moore",   "Taylor",   "Bell",  "O'Neil", "Mary-Ann", "Nguyen", "Kowalski"};

std::uint32_t Next(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// 100,000 names as the device files them ("Family, Given"), a fifth of them with a suffix
// number so they are not all alike, in the store's order.
const std::vector<ContactEntry>& Contacts() {
  static const std::vector<ContactEntry> contacts = [] {
    std::vector<ContactEntry> list;
    std::uint32_t seed = 2463534242u;
    for (int i = 0; i < 100000; ++i) {
      std::string name = std::string(kFamily[Next(seed) % 16]) + ", " + kGiven[Next(seed) % 16];
      if (i % 5 == 0) name += " " + std::to_string(i);
      list.push_back(ContactEntry{i + 1, platform::text::Utf8ToWide(name), u"+44 20 7946 0000 someone@example.org"});
    }
    return list;
  }();
  return contacts;
}

// The index of the first n contacts, made once per size.
std::shared_ptr<const SearchIndex> Index(std::size_t n) {
  static std::map<std::size_t, std::shared_ptr<const SearchIndex>> made;
  auto& index = made[n];
  if (!index) {
    index = std::make_shared<const SearchIndex>(
        std::vector<ContactEntry>(Contacts().begin(), Contacts().begin() + static_cast<std::ptrdiff_t>(n)));
  }
  return index;
}

// Five taps as the keyboard gives them: each the keys within the box around the finger.
TypedKeys FiveTaps() {
  return {{u'h', u'j', u'u', u'n'}, {u'o', u'i', u'p', u'l'}, {u'h', u'g', u'j', u'b'}, {u'n', u'b', u'm', u'h'},
          {u's', u'a', u'd', u'w'}};
}

TypedKeys FirstTaps(std::size_t n) {
  TypedKeys keys = FiveTaps();
  keys.resize(n);
  return keys;
}

// The first key after an empty search: a walk over every name. The group of the earlier
// one-group figures, which matches two fifths of the names.
void BM_FirstKey(benchmark::State& state) {
  auto index = Index(static_cast<std::size_t>(state.range(0)));
  const TypedKeys keys = {{u'j', u'k', u'h', u'u'}};
  std::size_t found = 0;
  for (auto _ : state) {
    Searcher searcher(index);
    SearchResults results = searcher.Search(keys);
    found = results.size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(found);
}

// The fifth key, the four before it typed (and searched) already.
void BM_FifthKey(benchmark::State& state) {
  auto index = Index(static_cast<std::size_t>(state.range(0)));
  const TypedKeys four = FirstTaps(4);
  const TypedKeys five = FiveTaps();
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Searcher searcher(index);
    benchmark::DoNotOptimize(searcher.Search(four));
    state.ResumeTiming();
    SearchResults results = searcher.Search(five);
    found = results.size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(found);
}

// Five keys searched at once with nothing kept: what a refresh after the contacts changed costs.
void BM_FiveKeysAtOnce(benchmark::State& state) {
  auto index = Index(static_cast<std::size_t>(state.range(0)));
  const TypedKeys keys = FiveTaps();
  std::size_t found = 0;
  for (auto _ : state) {
    Searcher searcher(index);
    SearchResults results = searcher.Search(keys);
    found = results.size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(found);
}

// A swipe that takes the fifth group away again.
void BM_SwipeBack(benchmark::State& state) {
  auto index = Index(static_cast<std::size_t>(state.range(0)));
  const TypedKeys four = FirstTaps(4);
  const TypedKeys five = FiveTaps();
  std::size_t found = 0;
  Searcher searcher(index);
  for (auto _ : state) {
    state.PauseTiming();
    benchmark::DoNotOptimize(searcher.Search(five));
    state.ResumeTiming();
    SearchResults results = searcher.Search(four);
    found = results.size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(found);
}

// The empty search: every contact in order.
void BM_EmptySearch(benchmark::State& state) {
  auto index = Index(static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    Searcher searcher(index);
    SearchResults results = searcher.Search({});
    found = results.size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(found);
}

// Making the index (sorting, lower-casing, word starts): once per snapshot.
void BM_MakeIndex(benchmark::State& state) {
  const std::vector<ContactEntry> contacts(Contacts().begin(), Contacts().begin() + state.range(0));
  for (auto _ : state) {
    auto index = std::make_shared<const SearchIndex>(contacts);
    benchmark::DoNotOptimize(index);
  }
}

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FirstKey) SIZES;
BENCHMARK(BM_FifthKey) SIZES;
BENCHMARK(BM_FiveKeysAtOnce) SIZES;
BENCHMARK(BM_SwipeBack) SIZES;
BENCHMARK(BM_EmptySearch) SIZES;
BENCHMARK(BM_MakeIndex) SIZES;

// The result view of a full screen (240 by 268: the screen less the task and soft-key bars)
// over the 100,000 contacts with one typed group, so every row has a highlight.
class Host : public TKW::UI::WndComponent {
 public:
  void Create() {
    SetHwnd(platform::win::CreateWindowExW(0, u"WndComponent", u"bench", platform::win::WS_VISIBLE, 0, 26, 240, 268,
                                           nullptr, nullptr, nullptr, nullptr));
  }
};

void BM_PaintFullScreen(benchmark::State& state) {
  using namespace platform::win;
  static bool ready = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = TKW::UI::SharedWindowProc;
    wc.lpszClassName = u"WndComponent";
    RegisterClassW(&wc);
    // The store: one file holding every contact.
    std::string cards;
    for (const ContactEntry& c : Contacts()) {
      cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + platform::text::WideToUtf8(c.name) +
               "\r\nTEL;TYPE=HOME:+44 20 7946 0000\r\nEMAIL:someone@example.org\r\nEND:VCARD\r\n";
    }
    auto folder = platform::contacts::ContactsFolder(platform::machine::Machine::Device().Root());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "all.vcf", std::ios::binary) << cards;
    return true;
  }();
  (void)ready;
  Host host;
  host.Create();
  TypedKeys keys = {{u'j', u'k', u'h', u'u'}};
  UI::ResultView view(&keys);
  view.Create(host.GetHwnd(), TKW::UI::Rect{0, 0, 1, 1});
  MoveWindow(view.GetHwnd(), 0, 0, 240, 268, TRUE);
  ContactList::Instance().Load(host.GetHwnd());
  view.Refresh();
  UpdateWindow(view.GetHwnd());
  for (auto _ : state) {
    InvalidateRect(view.GetHwnd(), nullptr, FALSE);
    UpdateWindow(view.GetHwnd());
  }
  state.counters["rows"] = static_cast<double>(view.GetHitList().size());
  ContactList::Instance().Unload();
  DestroyWindow(host.GetHwnd());
}
BENCHMARK(BM_PaintFullScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A device machine of its own, and no display needed.
  char folder[] = "/tmp/bench_brindle_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("CESUITE_DEVICE", (std::string(folder) + "/device").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
