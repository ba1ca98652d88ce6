// The database server's text helpers: multipart bodies, path normalisation
// and the offered file name.
#include <gtest/gtest.h>

#include "Classes/core/Exceptions.h"
#include "modules/DBServer/DBServerSlot.h"
#include "modules/DBServer/MultipartForm.h"

namespace skarvel {
namespace {

// Checks the server's text helpers on literal input, with no server or database running. A
// multipart body goes through two steps: MultipartBoundary takes the boundary from the content
// type, and ParseMultipartForm cuts the body by it. The parts tell their data as offset and length
// within the body, so a caller needs the same body string to read them.
TEST(DBServerMultipart, PartsTellNamesFileNamesAndWhereTheirDataLies) {
  static const char raw[] =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"folder\"\r\n\r\n"
      "jingles\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\";c.mp3\"\r\n"
      "Content-Type: audio/mpeg\r\n\r\n"
      "\r\n--Xy\0bin\r\n"
      "--XyZ--\r\n";
  // The explicit size keeps the null byte inside the second part and drops only the literal's own
  // terminator.
  std::string data(raw, sizeof raw - 1);
  auto parts = ParseMultipartForm(data, MultipartBoundary("multipart/form-data; boundary=XyZ"));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].Name, "folder");
  EXPECT_FALSE(parts[0].HasFilename);
  EXPECT_EQ(data.substr(parts[0].DataOffset, parts[0].DataLength), "jingles");
  const TMultipartPart* file = FindMultipartPart(parts, "file");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->HasFilename);
  EXPECT_EQ(file->Filename, "a \"b\";c.mp3");
  EXPECT_EQ(file->ContentType, "audio/mpeg");
  // Data that looks like a delimiter without the whole boundary stays data.
  EXPECT_EQ(data.substr(file->DataOffset, file->DataLength), std::string("\r\n--Xy\0bin", 10));
  EXPECT_EQ(FindMultipartPart(parts, "item"), nullptr);
}

TEST(DBServerMultipart, BoundaryComesOnlyFromFormData) {
  // The quotes belong to the header's syntax and not to the boundary, and the space inside them is
  // kept.
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=\"a b\""), "a b");
  EXPECT_EQ(MultipartBoundary("Multipart/Form-Data;boundary=q"), "q");
  EXPECT_EQ(MultipartBoundary("multipart/mixed; boundary=q"), "");
  EXPECT_EQ(MultipartBoundary("multipart/form-data"), "");
}

TEST(DBServerMultipart, BrokenBodiesRaise) {
  // In turn: no delimiter, no closing delimiter, no blank line after the headers, and stray text
  // straight after the boundary.
  for (const char* body : {"no delimiter at all", "--B\r\nContent-Disposition: form-data; name=x\r\n\r\nnever ends",
                           "--B\r\nheaders without end", "--Bgarbage"})
    EXPECT_THROW(ParseMultipartForm(body, "B"), EConvertError) << body;
  // With an empty boundary the delimiter would be just two dashes, which this body has; it must
  // raise all the same.
  EXPECT_THROW(ParseMultipartForm("--\r\n", ""), EConvertError);
}

TEST(DBServerPaths, NormalisationIsTextual) {
  // Nothing is looked up on disk, so the folders need not exist. Climbing above the root stays at
  // the root, and no slash is left at the end.
  const std::pair<const char*, const char*> cases[] = {
      {"/s/a/./b/../c.mp3", "/s/a/c.mp3"},
      {"/s/../other/x.mp3", "/other/x.mp3"},
      {"/s/a//b", "/s/a/b"},
      {"/s/../../..", "/"},
      {"/s/a/..", "/s"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(NormalizeDBServerPath(path), expected) << path;
}

TEST(DBServerContentDispositionHeader, NameCannotBreakOutOfItsQuotes) {
  // Quotes and backslashes are escaped. CR and LF each become an underscore, so the third name
  // cannot start a header line of its own. Ö is the two UTF-8 bytes C3 96, and such a name is sent
  // a second time in percent-encoded form.
  const std::pair<std::string, std::string> cases[] = {
      {"song.mp3", "attachment; filename=\"song.mp3\""},
      {"we\"ird\\.mp3", "attachment; filename=\"we\\\"ird\\\\.mp3\""},
      {"a\r\nSet-Cookie: x.mp3", "attachment; filename=\"a__Set-Cookie: x.mp3\""},
      {"Ö.mp3", "attachment; filename=\"Ö.mp3\"; filename*=UTF-8''%C3%96.mp3"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(DBServerContentDisposition(name), expected) << name;
}

}  // namespace
}  // namespace skarvel
