#pragma once
// What the text-based playlist formats share: reading a file into lines and
// writing lines, each in one of the encodings those formats name, and the
// named date and time formats of their texts.
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

// The encoding a format names for its files. Files are written in it; they
// are read by their bytes whatever it is (DecodeFileBytes: a UTF-16 mark, else
// UTF-8 line by line where well-formed, else Windows-1252), since lists come
// from programs that write what they like.
enum TTextEncoding {
  // The system code page, which on Linux is UTF-8: written as UTF-8 without a
  // byte-order mark.
  teAnsi,
  // Written with the UTF-8 byte-order mark.
  teUTF8,
  // Names none: reading only.
  teDetect
};

// Lines split at CR LF, LF or CR, decoded by DecodeFileBytes whatever
// encoding the format names. A missing or unreadable file raises.
std::vector<std::string> ReadTextFileLines(const std::string& iFilename, TTextEncoding iNamedEncoding);
// Each line ended by CR LF (so that empty lines read back), written to a temporary file that then replaces iFilename.
void WriteTextFileLines(const std::string& iFilename, const std::vector<std::string>& iLines,
                        TTextEncoding iEncoding);

// The fields between every two separators; empty fields are kept.
std::vector<std::string> SplitFields(const std::string& iText, char iSeparator);

// A name read from a list as a full path: "\" counts as a separator; a
// relative name means a file beside the list (in iFolder). Addresses and names
// with a drive letter stay as they are.
std::string ExpandListFilename(const std::string& iFolder, const std::string& iName);
// The folder of a list file, for ExpandListFilename.
std::string ListFolder(const std::string& iListFilename);

// FormatDateTimeText with the named formats as this system writes them:
// "ddddd" the short date "yyyy-mm-dd", "dddddd" the long date, "t" the short
// time "hh:nn", "tt" (and longer runs) the long time "hh:nn:ss", "c" both.
std::string FormatDateTimeNamed(const std::string& iFormat, TDateTime iValue);
// The format with those named formats written out, for FormatDateTimeEx;
// its own "epoch" token stays.
std::string ExpandNamedDateTimeFormat(const std::string& iFormat);

}  // namespace skarvel
