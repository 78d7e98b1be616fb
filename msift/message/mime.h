#pragma once
// Text routines for Internet messages: encoded header words, the walk that splits a
// retrieved message into body text and attachments, the transfer codings, the charset
// named in outgoing mail and the MIME type of a file name.
//
// Messages are 8-bit text. Text that leaves these routines is in the device's ANSI code page
// (DecodeHeaderText) or wide (the walk's sinks), converted from the charset the message
// declares; a charset the system does not know is taken as ANSI text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace msift::message {

// Decodes the encoded words ("=?charset?Q?...?=" and "=?charset?B?...?=", markers in upper
// case only) of a header value that starts at `text` and may continue on folded lines.
// Text outside encoded words is dropped; with `keepTrailing`, the text behind the last
// encoded word up to the end of its line is kept (a display name keeps its address). The
// result is in the ANSI code page `ansiCodePage`; it is empty when the value holds no
// encoded word, and callers then show the raw value.
std::string DecodeHeaderText(std::string_view text, bool keepTrailing, unsigned ansiCodePage);
// The same for the device's ANSI code page.
std::string DecodeHeaderText(std::string_view text, bool keepTrailing);

// Receives one piece of body text; several text parts arrive one after the other.
using BodySink = std::function<void(std::u16string_view text)>;
// Receives one attachment: its file name and its decoded bytes.
using AttachmentSink = std::function<void(std::u16string_view name, std::string_view data)>;

// Splits a retrieved message (the whole reply of RETR or TOP) into body text and
// attachments and hands them to the sinks in message order. `fullMessage` is false for a
// message fetched with TOP, which may be cut anywhere: its last part runs to the end of the
// text. Missing markers end the walk quietly. Allocation failure throws std::bad_alloc; the
// items handed over until then stay with the sinks.
void WalkMessage(std::string_view message, bool fullMessage, const BodySink& body,
                 const AttachmentSink& attachment, unsigned ansiCodePage);
// The same for the device's ANSI code page.
void WalkMessage(std::string_view message, bool fullMessage, const BodySink& body,
                 const AttachmentSink& attachment);

// Decodes quoted-printable text in place ("=XX" bytes, "=" CR LF soft line breaks), shrinks
// it and returns the new length.
std::size_t DecodeQuotedPrintable(std::string& text);

// Base64 (RFC 2045 alphabet): characters outside the alphabet are skipped; '=' ends the
// output of its group of four, and so does the end of the input.
std::string DecodeBase64(std::string_view encoded);
// Standard padded base64 on one line.
std::string EncodeBase64(std::string_view bytes);

// Replaces the KOI8-R Cyrillic letters (0xC0-0xFF, and 0xA3 small io) by the Windows-1251
// bytes of the same letters; every other byte stays.
void Koi8rToWindows1251(std::span<char> bytes);

// The charset name written into outgoing text parts for a device language identifier.
std::string_view OutgoingCharsetName(std::uint16_t languageId);
// The same for the device's language.
std::string_view OutgoingCharsetName();

// The MIME type for a file name, looked up by the text behind its first '.' (case-sensitive);
// "application/octet-stream" for an extension not in the table; nothing without a '.'.
std::optional<std::string_view> MimeTypeForFile(std::string_view fileName);

}  // namespace msift::message
