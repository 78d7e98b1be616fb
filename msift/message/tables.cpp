// The MIME type of a file name and the charset name of outgoing text.
#include <array>
#include <utility>

#include "msift/message/mime.h"

namespace msift::message {

namespace {

// One row of the lookup table: an extension compared exactly, case included, and the MIME type
// text returned for it.
struct MimeTypeRow {
  // Extension without its leading dot; every row here is lower case, so "JPG" finds no row and
  // gets the default type.
  std::string_view extension;
  // The returned view points into this constant table of string literals, so it stays valid for
  // the whole run of the program.
  std::string_view type;
};

// Sorted by extension.
constexpr MimeTypeRow kMimeTypes[] = {
    {"ai", "application/postscript"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"asc", "text/plain"},
    {"au", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"bcpio", "application/x-bcpio"},
    {"bin", "application/octet-stream"},
    {"c", "text/plain"},
    {"cc", "text/plain"},
    {"ccad", "application/clariscad"},
    {"cdf", "application/x-netcdf"},
    {"class", "application/octet-stream"},
    {"cpio", "application/x-cpio"},
    {"cpt", "application/mac-compactpro"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"dcr", "application/x-director"},
    {"dir", "application/x-director"},
    {"dms", "application/octet-stream"},
    {"doc", "application/msword"},
    {"drw", "application/drafting"},
    {"dvi", "application/x-dvi"},
    {"dwg", "application/acad"},
    {"dxf", "application/dxf"},
    {"dxr", "application/x-director"},
    {"eps", "application/postscript"},
    {"etx", "text/x-setext"},
    {"exe", "application/octet-stream"},
    {"ez", "application/andrew-inset"},
    {"f", "text/plain"},
    {"f90", "text/plain"},
    {"fli", "video/x-fli"},
    {"gif", "image/gif"},
    {"gtar", "application/x-gtar"},
    {"gz", "application/x-gzip"},
    {"h", "text/plain"},
    {"hdf", "application/x-hdf"},
    {"hh", "text/plain"},
    {"hqx", "application/mac-binhex40"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ice", "x-conference/x-cooltalk"},
    {"ief", "image/ief"},
    {"iges", "model/iges"},
    {"igs", "model/iges"},
    {"ips", "application/x-ipscript"},
    {"ipx", "application/x-ipix"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/x-javascript"},
    {"kar", "audio/midi"},
    {"latex", "application/x-latex"},
    {"lha", "application/octet-stream"},
    {"lsp", "application/x-lisp"},
    {"lzh", "application/octet-stream"},
    {"m", "text/plain"},
    {"man", "application/x-troff-man"},
    {"me", "application/x-troff-me"},
    {"mesh", "model/mesh"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mif", "application/vnd.mif"},
    {"mime", "www/mime"},
    {"mov", "video/quicktime"},
    {"movie", "video/x-sgi-movie"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpga", "audio/mpeg"},
    {"ms", "application/x-troff-ms"},
    {"msh", "model/mesh"},
    {"nc", "application/x-netcdf"},
    {"oda", "application/oda"},
    {"pbm", "image/x-portable-bitmap"},
    {"pdb", "chemical/x-pdb"},
    {"pdf", "application/pdf"},
    {"pgm", "image/x-portable-graymap"},
    {"pgn", "application/x-chess-pgn"},
    {"png", "image/png"},
    {"pnm", "image/x-portable-anymap"},
    {"pot", "application/mspowerpoint"},
    {"ppm", "image/x-portable-pixmap"},
    {"pps", "application/mspowerpoint"},
    {"ppt", "application/mspowerpoint"},
    {"ppz", "application/mspowerpoint"},
    {"pre", "application/x-freelance"},
    {"prt", "application/pro_eng"},
    {"ps", "application/postscript"},
    {"qt", "video/quicktime"},
    {"ra", "audio/x-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"ras", "image/cmu-raster"},
    {"rgb", "image/x-rgb"},
    {"rm", "audio/x-pn-realaudio"},
    {"roff", "application/x-troff"},
    {"rpm", "audio/x-pn-realaudio-plugin"},
    {"rtf", "text/rtf"},
    {"rtx", "text/richtext"},
    {"scm", "application/x-lotusscreencam"},
    {"set", "application/set"},
    {"sgm", "text/sgml"},
    {"sgml", "text/sgml"},
    {"sh", "application/x-sh"},
    {"shar", "application/x-shar"},
    {"silo", "model/mesh"},
    {"sit", "application/x-stuffit"},
    {"skd", "application/x-koan"},
    {"skm", "application/x-koan"},
    {"skp", "application/x-koan"},
    {"skt", "application/x-koan"},
    {"smi", "application/smil"},
    {"smil", "application/smil"},
    {"snd", "audio/basic"},
    {"sol", "application/solids"},
    {"spl", "application/x-futuresplash"},
    {"src", "application/x-wais-source"},
    {"step", "application/STEP"},
    {"stl", "application/SLA"},
    {"stp", "application/STEP"},
    {"sv4cpio", "application/x-sv4cpio"},
    {"sv4crc", "application/x-sv4crc"},
    {"swf", "application/x-shockwave-flash"},
    {"t", "application/x-troff"},
    {"tar", "application/x-tar"},
    {"tcl", "application/x-tcl"},
    {"tex", "application/x-tex"},
    {"texi", "application/x-texinfo"},
    {"texinfo", "application/x-texinfo"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tr", "application/x-troff"},
    {"tsi", "audio/TSP-audio"},
    {"tsp", "application/dsptype"},
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"unv", "application/i-deas"},
    {"ustar", "application/x-ustar"},
    {"vcd", "application/x-cdlink"},
    {"vda", "application/vda"},
    {"viv", "video/vnd.vivo"},
    {"vivo", "video/vnd.vivo"},
    {"vrml", "model/vrml"},
    {"wav", "audio/x-wav"},
    {"wrl", "model/vrml"},
    {"xbm", "image/x-xbitmap"},
    {"xlc", "application/vnd.ms-excel"},
    {"xll", "application/vnd.ms-excel"},
    {"xlm", "application/vnd.ms-excel"},
    {"xls", "application/vnd.ms-excel"},
    {"xlw", "application/vnd.ms-excel"},
    {"xml", "text/xml"},
    {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"},
    {"xyz", "chemical/x-pdb"},
    {"zip", "application/zip"},
};

}  // namespace

// Looks up the MIME type by the text behind the first dot of the name, not the last:
// "report.final.pdf" gives the extension "final.pdf", which matches no row, so the result is
// "application/octet-stream". A name with no dot gives nothing at all. A name ending in a dot
// gives the empty extension and with it the default type.
std::optional<std::string_view> MimeTypeForFile(std::string_view fileName) {
  std::size_t dot = fileName.find('.');
  // This is the only path that returns nothing; every name containing a dot gets some type.
  if (dot == std::string_view::npos) return std::nullopt;
  // dot + 1 is at most the name's size, so substr never throws; for "file." it yields an empty
  // view, which matches no row.
  std::string_view extension = fileName.substr(dot + 1);
  // A linear scan over each row in turn; it does not rely on the sorted order, so where a new row
  // goes does not change results, and with two rows for one extension the earlier row wins.
  for (const auto& row : kMimeTypes) {
    if (row.extension == extension) return row.type;
  }
  // Unknown extensions, the empty one included, fall back to the generic binary type rather than
  // to nothing.
  return "application/octet-stream";
}

// Maps a numeric language identifier to the charset name used for outgoing text. The names come
// back exactly as spelled here, mixed case and "shift jis" with a space included, so callers get
// these texts unchanged. Each identifier appears in one case label only, because C++ rejects
// duplicate case labels at compile time.
std::string_view OutgoingCharsetName(std::uint16_t languageId) {
  switch (languageId) {
    case 1025: return "Windows-1256";
    case 1026: case 1049: case 2074: return "Windows-1251";
    // All of these identifiers share the Windows-1252 name; moving one to another charset means
    // removing it here first, or the switch will not compile.
    case 1027: case 1030: case 1031: case 1034: case 1035: case 1036: case 1039: case 1040:
    case 1043: case 1046: case 1047: case 1053: case 1056: case 1057: case 2055: case 2057:
    case 2058: case 2060: case 2064: case 2067: case 2068: case 2070: case 3084: case 4108:
      return "Windows-1252";
    case 1028: return "big5";
    case 1029: case 1038: case 1051: case 1052: return "Windows-1250";
    case 1032: return "Windows-1253";
    case 1037: return "Windows-1255";
    case 1041: return "shift jis";
    case 1042: return "euc-kr";
    case 1044: return "ISO-8859-1";
    // Three identifiers map to ISO-8859-2 by name, unlike the Windows-1250 group above.
    case 1045: case 1048: case 1050: return "ISO-8859-2";
    case 1054: return "Windows-874";
    case 1055: return "Windows-1254";
    case 2052: return "gb2312";
    // The fallback for every identifier not named above; the tests check that 1033 and 0 both land
    // here.
    default: return "us-ascii";
  }
}

}  // namespace msift::message
