// The message walk over a ~20 MiB message with four large base64 attachments, side by side
// with GMime parsing the same bytes and decoding every part's content into memory. At the
// end the program prints how many times longer GMime took than the walk in this run.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

#include "msift/message/mime.h"
#include "platform/text/text.h"

namespace {

// Deterministic bytes that do not compress, like a photo or an archive.
std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

void AppendBase64Lines(std::string& out, const std::string& bytes) {
  std::string encoded = msift::message::EncodeBase64(bytes);
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    out.append(encoded, i, 76);
    out += "\r\n";
  }
}

const std::string& LargeMessage() {
  static const std::string message = [] {
    const std::string boundary = "----=_Part_4711_20240101";
    std::string m =
        "From: =?utf-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\r\n"
        "To: team@example.org\r\n"
        "Subject: =?utf-8?B?UXVhcnRhbHNiZXJpY2h0IOKAkyBBbmjDpG5nZQ==?=\r\n"
        "Date: Mon, 1 Jan 2024 10:00:00 +0100\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n"
        "\r\n"
        "This is a multi-part message in MIME format.\r\n";
    m += "--" + boundary + "\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int i = 0; i < 200; ++i) m += "Gr=C3=BC=C3=9Fe, hier ist Zeile " + std::to_string(i) + " des Berichts.\r\n";
    m += "--" + boundary + "\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n";
    for (int i = 0; i < 200; ++i) m += "<p>Zeile " + std::to_string(i) + " des Berichts.</p>\r\n";
    const char* names[] = {"bericht.pdf", "foto.jpg", "daten.zip", "praesentation.ppt"};
    const char* types[] = {"application/pdf", "image/jpeg", "application/zip", "application/mspowerpoint"};
    for (int i = 0; i < 4; ++i) {
      m += "--" + boundary + "\r\n";
      m += std::string("Content-Type: ") + types[i] + "; name=\"" + names[i] + "\"\r\n";
      m += "Content-Transfer-Encoding: base64\r\n";
      m += std::string("Content-Disposition: attachment; filename=\"") + names[i] + "\"\r\n\r\n";
      AppendBase64Lines(m, NoiseBytes(3'800'000, 0x9E3779B9u + i));
    }
    m += "--" + boundary + "--\r\n";
    return m;
  }();
  return message;
}

// Walks the message once; returns the bytes of attachment data handed over.
std::size_t WalkOnce(const std::string& message) {
  std::size_t attachmentBytes = 0;
  std::size_t textUnits = 0;
  msift::message::WalkMessage(
      message, true, [&](std::u16string_view text) { textUnits += text.size(); },
      [&](std::u16string_view, std::string_view data) {
        benchmark::DoNotOptimize(data.data());
        attachmentBytes += data.size();
      },
      platform::text::kCodePageUtf8);
  benchmark::DoNotOptimize(textUnits);
  return attachmentBytes;
}

void BM_WalkMessage(benchmark::State& state) {
  const std::string& message = LargeMessage();
  for (auto _ : state) benchmark::DoNotOptimize(WalkOnce(message));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

struct Decoded {
  std::size_t attachmentBytes = 0;
  std::size_t otherBytes = 0;
};

void DecodePart(GMimeObject*, GMimeObject* part, gpointer result) {
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  auto* decoded = static_cast<Decoded*>(result);
  auto length = static_cast<std::size_t>(g_mime_stream_length(out));
  // The walk hands every part but plain text to the attachment sink; count the same parts.
  bool plainText = g_mime_content_type_is_type(g_mime_object_get_content_type(part), "text", "plain");
  (plainText ? decoded->otherBytes : decoded->attachmentBytes) += length;
  g_object_unref(out);
}

// Parses the message and decodes every part; returns the bytes of the parts other than plain text.
std::size_t GMimeOnce(GByteArray* bytes) {
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
  Decoded decoded;
  if (parsed) {
    g_mime_message_foreach(parsed, DecodePart, &decoded);
    g_object_unref(parsed);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  benchmark::DoNotOptimize(decoded.otherBytes);
  return decoded.attachmentBytes;
}

GByteArray* MessageBytes() {
  const std::string& message = LargeMessage();
  GByteArray* bytes = g_byte_array_sized_new(static_cast<guint>(message.size()));
  g_byte_array_append(bytes, reinterpret_cast<const guint8*>(message.data()), static_cast<guint>(message.size()));
  return bytes;
}

void BM_GMime(benchmark::State& state) {
  GByteArray* bytes = MessageBytes();
  for (auto _ : state) benchmark::DoNotOptimize(GMimeOnce(bytes));
  g_byte_array_unref(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeMessage().size()));
}

BENCHMARK(BM_WalkMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GMime)->Unit(benchmark::kMillisecond);

// Prints the usual table and remembers each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  // Both sides must do the same work: the same attachment bytes come out.
  GByteArray* bytes = MessageBytes();
  std::printf("message: %.1f MiB; attachment bytes decoded: WalkMessage %zu, GMime %zu\n",
              static_cast<double>(LargeMessage().size()) / (1024 * 1024), WalkOnce(LargeMessage()), GMimeOnce(bytes));
  g_byte_array_unref(bytes);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.times_.find("BM_WalkMessage");
  auto peer = reporter.times_.find("BM_GMime");
  if (ours != reporter.times_.end() && peer != reporter.times_.end() && ours->second > 0) {
    std::printf("GMime time / WalkMessage time: %.2f\n", peer->second / ours->second);
  }
  benchmark::Shutdown();
  g_mime_shutdown();
  return 0;
}
