/*
 * Turns a playlist into lines of text for people and writes them to a file in one go. Both HTML
 * exporters lead to WritePage, which collects a header, one table row per item and a footer before
 * it writes. Texts from the playlist pass through HTMLEncodeText, which finds named entities in a
 * sorted table. The custom text exporter instead expands one configured template per item. Both
 * paths read the playlist inside a TReadScope, so count, items and start times belong to one
 * state.
 */
#include "Playlist/PrintExport.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistTextFiles.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

// Name is the bare entity name; HTMLEncodeText adds the ampersand and the semicolon.
struct TEntity {
  char32_t CodePoint;
  const char* Name;
};

// The named character entities of HTML 4, and "apos", by code point.
constexpr TEntity ENTITIES[] = {
    {34, "quot"}, {38, "amp"}, {39, "apos"}, {60, "lt"}, {62, "gt"}, {160, "nbsp"}, {161, "iexcl"}, {162, "cent"},
    {163, "pound"}, {164, "curren"}, {165, "yen"}, {166, "brvbar"}, {167, "sect"}, {168, "uml"}, {169, "copy"},
    {170, "ordf"}, {171, "laquo"}, {172, "not"}, {173, "shy"}, {174, "reg"}, {175, "macr"}, {176, "deg"},
    {177, "plusmn"}, {178, "sup2"}, {179, "sup3"}, {180, "acute"}, {181, "micro"}, {182, "para"}, {183, "middot"},
    {184, "cedil"}, {185, "sup1"}, {186, "ordm"}, {187, "raquo"}, {188, "frac14"}, {189, "frac12"}, {190, "frac34"},
    {191, "iquest"}, {192, "Agrave"}, {193, "Aacute"}, {194, "Acirc"}, {195, "Atilde"}, {196, "Auml"},
    {197, "Aring"}, {198, "AElig"}, {199, "Ccedil"}, {200, "Egrave"}, {201, "Eacute"}, {202, "Ecirc"},
    {203, "Euml"}, {204, "Igrave"}, {205, "Iacute"}, {206, "Icirc"}, {207, "Iuml"}, {208, "ETH"}, {209, "Ntilde"},
    {210, "Ograve"}, {211, "Oacute"}, {212, "Ocirc"}, {213, "Otilde"}, {214, "Ouml"}, {215, "times"},
    {216, "Oslash"}, {217, "Ugrave"}, {218, "Uacute"}, {219, "Ucirc"}, {220, "Uuml"}, {221, "Yacute"},
    {222, "THORN"}, {223, "szlig"}, {224, "agrave"}, {225, "aacute"}, {226, "acirc"}, {227, "atilde"},
    {228, "auml"}, {229, "aring"}, {230, "aelig"}, {231, "ccedil"}, {232, "egrave"}, {233, "eacute"},
    {234, "ecirc"}, {235, "euml"}, {236, "igrave"}, {237, "iacute"}, {238, "icirc"}, {239, "iuml"}, {240, "eth"},
    {241, "ntilde"}, {242, "ograve"}, {243, "oacute"}, {244, "ocirc"}, {245, "otilde"}, {246, "ouml"},
    {247, "divide"}, {248, "oslash"}, {249, "ugrave"}, {250, "uacute"}, {251, "ucirc"}, {252, "uuml"},
    {253, "yacute"}, {254, "thorn"}, {255, "yuml"}, {338, "OElig"}, {339, "oelig"}, {352, "Scaron"},
    {353, "scaron"}, {376, "Yuml"}, {402, "fnof"}, {710, "circ"}, {732, "tilde"}, {913, "Alpha"}, {914, "Beta"},
    {915, "Gamma"}, {916, "Delta"}, {917, "Epsilon"}, {918, "Zeta"}, {919, "Eta"}, {920, "Theta"}, {921, "Iota"},
    {922, "Kappa"}, {923, "Lambda"}, {924, "Mu"}, {925, "Nu"}, {926, "Xi"}, {927, "Omicron"}, {928, "Pi"},
    {929, "Rho"}, {931, "Sigma"}, {932, "Tau"}, {933, "Upsilon"}, {934, "Phi"}, {935, "Chi"}, {936, "Psi"},
    {937, "Omega"}, {945, "alpha"}, {946, "beta"}, {947, "gamma"}, {948, "delta"}, {949, "epsilon"}, {950, "zeta"},
    {951, "eta"}, {952, "theta"}, {953, "iota"}, {954, "kappa"}, {955, "lambda"}, {956, "mu"}, {957, "nu"},
    {958, "xi"}, {959, "omicron"}, {960, "pi"}, {961, "rho"}, {962, "sigmaf"}, {963, "sigma"}, {964, "tau"},
    {965, "upsilon"}, {966, "phi"}, {967, "chi"}, {968, "psi"}, {969, "omega"}, {977, "thetasym"}, {978, "upsih"},
    {982, "piv"}, {8194, "ensp"}, {8195, "emsp"}, {8201, "thinsp"}, {8204, "zwnj"}, {8205, "zwj"}, {8206, "lrm"},
    {8207, "rlm"}, {8211, "ndash"}, {8212, "mdash"}, {8216, "lsquo"}, {8217, "rsquo"}, {8218, "sbquo"},
    {8220, "ldquo"}, {8221, "rdquo"}, {8222, "bdquo"}, {8224, "dagger"}, {8225, "Dagger"}, {8226, "bull"},
    {8230, "hellip"}, {8240, "permil"}, {8242, "prime"}, {8243, "Prime"}, {8249, "lsaquo"}, {8250, "rsaquo"},
    {8254, "oline"}, {8260, "frasl"}, {8364, "euro"}, {8465, "image"}, {8472, "weierp"}, {8476, "real"},
    {8482, "trade"}, {8501, "alefsym"}, {8592, "larr"}, {8593, "uarr"}, {8594, "rarr"}, {8595, "darr"},
    {8596, "harr"}, {8629, "crarr"}, {8656, "lArr"}, {8657, "uArr"}, {8658, "rArr"}, {8659, "dArr"}, {8660, "hArr"},
    {8704, "forall"}, {8706, "part"}, {8707, "exist"}, {8709, "empty"}, {8711, "nabla"}, {8712, "isin"},
    {8713, "notin"}, {8715, "ni"}, {8719, "prod"}, {8721, "sum"}, {8722, "minus"}, {8727, "lowast"},
    {8730, "radic"}, {8733, "prop"}, {8734, "infin"}, {8736, "ang"}, {8743, "and"}, {8744, "or"}, {8745, "cap"},
    {8746, "cup"}, {8747, "int"}, {8756, "there4"}, {8764, "sim"}, {8773, "cong"}, {8776, "asymp"}, {8800, "ne"},
    {8801, "equiv"}, {8804, "le"}, {8805, "ge"}, {8834, "sub"}, {8835, "sup"}, {8836, "nsub"}, {8838, "sube"},
    {8839, "supe"}, {8853, "oplus"}, {8855, "otimes"}, {8869, "perp"}, {8901, "sdot"}, {8968, "lceil"},
    {8969, "rceil"}, {8970, "lfloor"}, {8971, "rfloor"}, {9001, "lang"}, {9002, "rang"}, {9674, "loz"},
    {9824, "spades"}, {9827, "clubs"}, {9829, "hearts"}, {9830, "diams"},
};

// A binary search, so ENTITIES has to stay in ascending order of CodePoint. lower_bound stops at
// the first row not below the code point, which need not be equal: 930 lands on 931 (Sigma), fails
// the comparison and gives nullptr.
const char* EntityOf(char32_t iCodePoint) {
  const auto* end = std::end(ENTITIES);
  const auto* found = std::lower_bound(std::begin(ENTITIES), end, iCodePoint,
                                       [](const TEntity& e, char32_t c) { return e.CodePoint < c; });
  return found != end && found->CodePoint == iCodePoint ? found->Name : nullptr;
}

// PAGE_HEADER spells this text out twice, in the title element and in the heading, so a change
// here needs the same change there.
constexpr const char* TITLE_PLACEHOLDER = "%PLAYLISTTITLE%";

// The page is written in UTF-8 (the system code page here), so it says so.
constexpr const char* PAGE_HEADER =
    "<html>\r\n"
    "<head>\r\n"
    "<title>%PLAYLISTTITLE%</title>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
    "<style type=\"text/css\">\r\n"
    "body { font-family: Arial; }\r\n"
    "span.itemtitle { font-weight: bold; }\r\n"
    "tr.item { border: 1px solid #808080; }\r\n"
    "td.itemduration { text-align: right; }\r\n"
    "td.itemramp { text-align: right; }\r\n"
    "td.itemending { text-align: center; }\r\n"
    "table.playlist { table-layout: fixed; border-collapse: collapse; border: 1px solid #808080; }\r\n"
    "</style>\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "<h1>%PLAYLISTTITLE%</h1>\r\n"
    "<table class=\"playlist\" width=\"100%\">";

// Closes the table, body and html elements that PAGE_HEADER leaves open.
constexpr const char* PAGE_FOOTER =
    "</table>\r\n"
    "</body>\r\n"
    "</html>";

// Expects an encoded title, since it goes into the markup as it is. The search resumes behind the
// inserted text: a playlist that is itself called %PLAYLISTTITLE% passes the encoder unchanged,
// and searching it again would replace it without end.
std::string WithTitle(std::string iTemplate, const std::string& iEncodedTitle) {
  const std::string placeholder = TITLE_PLACEHOLDER;
  for (size_t at = iTemplate.find(placeholder); at != std::string::npos;
       at = iTemplate.find(placeholder, at + iEncodedTitle.size()))
    iTemplate.replace(at, placeholder.size(), iEncodedTitle);
  return iTemplate;
}

// iDefault also serves when the instance has no configuration at all.
std::string ConfigString(IInstanceData& iInstance, const std::string& iCategory, const std::string& iSection,
                         const std::string& iKey, const std::string& iDefault) {
  std::shared_ptr<IConfiguration> config = iInstance.GetConfig();
  return config ? config->ReadString(iCategory, iSection, iKey, iDefault) : iDefault;
}

// The order of the tests decides what the cell shows: an excluded item stays blank even if flagged
// as overflow, and an overflow item shows "-" even with padding. A negative calculated start gives
// "?", while 0 is still formatted as a time. The caller holds the read scope.
std::string StartTimeText(const IPlaylistPtr& iPlaylist, int iIndex, const std::string& iClockFormat) {
  IPlaylistItemPtr item = iPlaylist->GetItem(iIndex);
  if (item->GetTiming() == timExcluded) return {};
  IPlaylistItemMetadataPtr metadata = iPlaylist->GetMetadata(iIndex);
  if (metadata && metadata->GetStatusFlags().Contains(pisfOverflow)) return "-";
  if (item->GetPadding() > 0) return {};
  const TDateTime start = iPlaylist->GetStartTime(iIndex, sttCalculated);
  if (start < 0) return "?";
  return FormatDateTimeNamed(iClockFormat, start);
}

}  // namespace

// NextCodePoint moves i on while "from" keeps the first byte, so a multi-byte character without an
// entity is copied whole. U+00E9 (233) is in the table and becomes "&eacute;".
std::string HTMLEncodeText(const std::string& iText) {
  std::string result;
  result.reserve(iText.size());
  bool blankBefore = false;
  for (size_t i = 0; i < iText.size();) {
    const size_t from = i;
    const char32_t c = NextCodePoint(iText, i);
    // Browsers fold a run of blanks into one, so plain and non-breaking blanks alternate: three in
    // a row give " ", "&nbsp;", " ". Flipping the flag, rather than leaving it set, keeps places
    // where a long run can wrap.
    if (c == ' ') {
      result += blankBefore ? "&nbsp;" : " ";
      blankBefore = !blankBefore;
      continue;
    }
    blankBefore = false;
    // The test for c < 0x80 comes first because isalnum is undefined for values beyond unsigned
    // char. Letters, digits and "_" have no row in the table, so the shortcut saves a search
    // without changing the result.
    const char* entity = (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '_')) ? nullptr : EntityOf(c);
    if (entity)
      result += std::string("&") + entity + ";";
    else
      result.append(iText, from, i - from);
  }
  return result;
}

// A plain row has five cells: position, title with artist, duration, ramp and end type. iExtended
// adds the start time as second cell and one cell per attribute name at the end, so three
// attributes make nine cells.
void TBaseHTMLPlaylistExporter::WritePage(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                          bool iExtended) {
  const std::string clockFormat = ConfigString(Instance(), "gui", "General", "ClockFormat", "tt");
  // Stays empty for the plain page or without an attribute list, and the rows then get no
  // attribute cells. Collected once, so all rows have the same columns in the same order.
  std::vector<std::string> columns;
  if (iExtended)
    if (std::shared_ptr<IStandardAttributeList> attributes = Instance().GetStandardAttributes()) {
      IStringsPtr names = attributes->GetNames();
      for (int i = 0; i < names->GetCount(); ++i) columns.push_back(names->GetItem(i));
    }
  // StartTimeText relies on this scope, which lasts to the end of the function and so covers the
  // file write too.
  TReadScope read(*iPlaylist);
  std::string title = iPlaylist->GetTitle();
  // An untitled playlist is named after its base time, or "Untitled" when that is not above 0.
  if (title.empty())
    title = iPlaylist->GetBaseTime() > 0 ? FormatDateTimeNamed("ddddd t", iPlaylist->GetBaseTime()) : "Untitled";
  const std::string encodedTitle = HTMLEncodeText(title);

  std::vector<std::string> lines{WithTitle(PAGE_HEADER, encodedTitle)};
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = iPlaylist->GetItem(i);
    lines.push_back("<tr class=\"item\">");
    lines.push_back("<td class=\"itemposition\">" + std::to_string(i + 1) + "</td>");
    if (iExtended)
      lines.push_back("<td class=\"itemstarttime\">" + HTMLEncodeText(StartTimeText(iPlaylist, i, clockFormat)) +
                      "</td>");
    lines.push_back("<td>");
    lines.push_back("<span class=\"itemtitle\">" + HTMLEncodeText(item->GetTitle()) + "</span><br />");
    lines.push_back("<span class=\"itemartist\">" + HTMLEncodeText(item->GetArtist()) + "</span><br />");
    lines.push_back("</td>");
    lines.push_back("<td class=\"itemduration\">" +
                    HTMLEncodeText(FormatTimeValue("hh:nn:ss", true, item->GetEffectivePlaybackDuration())) +
                    "</td>");
    // Ramp times, end types and attribute names are encoded too: a quote or
    // "<" in them would break the page, and plain texts stay as they are.
    lines.push_back("<td class=\"itemramp\">" +
                    HTMLEncodeText(FormatRampTimeValues(item, nullptr, "nn:ss", "/", false, true, false)) + "</td>");
    lines.push_back("<td class=\"itemending\">" + HTMLEncodeText(item->GetEndType()) + "</td>");
    // An attribute called Genre gets the class itemattribute-Genre beside the shared
    // itemattribute, so styles can address one column or all of them.
    for (const std::string& column : columns)
      lines.push_back("<td class=\"itemattribute itemattribute-" + HTMLEncodeText(column) + "\">" +
                      HTMLEncodeText(item->GetAttributes()->GetValue(column)) + "</td>");
    lines.push_back("</tr>");
  }
  // The footer holds no placeholder at present and comes back unchanged; one added to it would be
  // filled in here.
  lines.push_back(WithTitle(PAGE_FOOTER, encodedTitle));
  // The encoding has to agree with the charset that PAGE_HEADER declares.
  WriteTextFileLines(iFilename, lines, teAnsi);
}

void THTMLPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                         const IProgressIndicatorPtr&) {
  WritePage(iPlaylist, iFilename, false);
}

void TExtHTMLPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                            const IProgressIndicatorPtr&) {
  WritePage(iPlaylist, iFilename, true);
}

void TCustomTextPlaylistExporter::SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                                               const IProgressIndicatorPtr&) {
  // There is no built-in template: without the setting the format is empty.
  const std::string format = ConfigString(Instance(), PRODUCT_NAME, "CustomTextExport", "Format", "");
  TExpandVariablesContext context;
  std::vector<std::string> lines;
  {
    // The inner block ends the read scope before the file is written, so the playlist is not held
    // during disk work.
    TReadScope read(*iPlaylist);
    for (int i = 0; i < iPlaylist->GetCount(); ++i) {
      IPlaylistItemPtr item = iPlaylist->GetItem(i);
      // One context serves all items, so both values have to be set before each expansion, or an
      // item would get those of the one before. CurrentTime is the item's calculated start, not
      // the time of the export.
      context.CurrentTime = iPlaylist->GetStartTime(i, sttCalculated);
      context.ActualDuration = item->GetDuration();
      lines.push_back(ExpandVariablesEx(Instance(), context, item, format));
    }
  }
  WriteTextFileLines(iFilename, lines, teAnsi);
}

}  // namespace skarvel
