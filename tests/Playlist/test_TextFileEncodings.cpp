// Text files come in the encoding of whatever program wrote them: every
// reader of lists, cue sheets, marker lists, text notes and schedules takes
// UTF-8 (with its byte-order mark or without), UTF-16 with its mark, and
// Windows-1252 (older rippers and schedulers), whatever encoding its format
// names.
#include <gtest/gtest.h>

#include <functional>

#include "FormatFixtures.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/CueData.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/LineImporters.h"
#include "Playlist/M3UFormat.h"

namespace skarvel::test {
namespace {

// Accented letters, and a dash that Windows-1252 keeps below 0xA0.
const std::string kTitle = "Auflösen – Café";

// Pairs an encoder with the label that the failure trace shows. Encode takes UTF-8 text and
// returns the exact bytes to put in the file, mark included where the case has one.
struct TEncoding {
  const char* Name;
  std::function<std::string(const std::string& iText)> Encode;
};

// Writes the byte-order mark, then one 16-bit unit per code point, with no surrogate pairs. The
// dash U+2013, for example, becomes the bytes 13 20 in little-endian order and 20 13 in big-endian
// order.
std::string UTF16(const std::string& iText, bool iLittleEndian) {
  std::string bytes = iLittleEndian ? "\xFF\xFE" : "\xFE\xFF";
  // There is no increment here: NextCodePoint moves the index past the bytes it has read, which
  // may be several for one letter.
  for (size_t at = 0; at < iText.size();) {
    const auto unit = static_cast<char16_t>(NextCodePoint(iText, at));  // the texts here stay in the first plane
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += iLittleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// The encoding without a mark and without valid UTF-8 is the hard one: a reader has to recognise
// Windows-1252 from the bytes alone.
const TEncoding kEncodings[] = {
    {"UTF-8", [](const std::string& iText) { return iText; }},
    {"UTF-8 with its mark", [](const std::string& iText) { return "\xEF\xBB\xBF" + iText; }},
    {"Windows-1252", [](const std::string& iText) { return UTF8ToWindows1252(iText); }},
    {"UTF-16 LE with its mark", [](const std::string& iText) { return UTF16(iText, true); }},
    {"UTF-16 BE with its mark", [](const std::string& iText) { return UTF16(iText, false); }},
};

class TextFileEncodings : public FormatsTestBase {
 protected:
  // Creates a fresh importer for each call, so no state from one encoding can carry over to the
  // next.
  template <class T>
  IPlaylistPtr Import(const std::string& iPath) {
    return New<T>()->LoadPlaylist(iPath, nullptr);
  }
  // Gives null both for an empty list and for a first item of another type. The readers below turn
  // that into "(no marker)", so a failed import shows up as a text mismatch instead of a crash.
  ITrackCueDataItemPtr FirstMarker(const TCueDataPtr& iList) {
    return iList->GetCount() > 0 ? std::dynamic_pointer_cast<ITrackCueDataItem>(iList->GetItem(0)) : nullptr;
  }
};

// Crosses seven readers with five encodings, 35 cases in all. Each reader reduces its format to
// the bare title, so one comparison with kTitle serves every format.
TEST_F(TextFileEncodings, EveryReaderTakesEveryEncoding) {
  struct TReader {
    const char* Name;
    const char* File;
    // Encoded as a whole, so the format's own keywords, quotes and line ends change their bytes
    // together with the title.
    std::string Text;  // in UTF-8
    // What the reader made of the title.
    std::function<std::string(const std::string&)> Read;
  };
  const TReader readers[] = {
      {"M3U", "list.m3u", "#EXTM3U\r\n#Skarvel BREAK " + kTitle + "\r\n",
       [this](const std::string& iPath) {
         return Import<TM3UPlaylistImporter>(iPath)->GetItem(0)->GetTitle();
       }},
      {"M3U8", "list.m3u8", "#Skarvel BREAK " + kTitle + "\r\n",
       [this](const std::string& iPath) {
         return Import<TM3U8PlaylistImporter>(iPath)->GetItem(0)->GetTitle();
       }},
      {"M3U file name", "names.m3u", kTitle + ".mp3\r\n",
       [this](const std::string& iPath) {
         // Here the title is the file name itself, so the extension has to go before the
         // comparison.
         return ExtractFileNameWithoutExt(Import<TM3UPlaylistImporter>(iPath)->GetItem(0)->AsFile()->GetFilename());
       }},
      {"CSV schedule", "day.csv", "06:00,,,\"" + kTitle + ".mp3\"\r\n",
       [this](const std::string& iPath) {
         return ExtractFileNameWithoutExt(Import<TCSVPlaylistImporter>(iPath)->GetItem(0)->AsFile()->GetFilename());
       }},
      {"cue sheet", "show.cue",
       "FILE \"show.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"" + kTitle + "\"\r\n    INDEX 01 00:00:00\r\n",
       [this](const std::string& iPath) {
         auto cues = CreateInstanceObject<TCueData>(fInstance, true);
         cues->LoadFromCueSheet(iPath);
         const auto marker = FirstMarker(cues);
         return marker ? marker->GetTitle() : "(no marker)";
       }},
      {"marker list", "markers.csv", "Name\tStart\r\nBand -- " + kTitle + "\t0:01.000\r\n",
       [this](const std::string& iPath) {
         auto cues = CreateInstanceObject<TCueData>(fInstance, true);
         cues->LoadFromAuditionCSV(iPath);
         // The row names the marker "Band -- " plus the title, and the test expects only the part
         // after the separator from GetTitle.
         const auto marker = FirstMarker(cues);
         return marker ? marker->GetTitle() : "(no marker)";
       }},
      {"text note", "note.txt", "#TITLE " + kTitle + "\r\n",
       [this](const std::string& iPath) { return CreateTextNoteItem(fInstance, iPath)->GetTitle(); }},
  };
  for (const TReader& reader : readers) {
    for (const TEncoding& encoding : kEncodings) {
      SCOPED_TRACE(std::string(reader.Name) + " in " + encoding.Name);
      // All encodings of one reader share a file name, so the file has to be written anew before
      // each read.
      Write(Path(reader.File), encoding.Encode(reader.Text));
      EXPECT_EQ(reader.Read(Path(reader.File)), kTitle);
    }
  }
}

}  // namespace
}  // namespace skarvel::test
