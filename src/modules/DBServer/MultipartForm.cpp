/*
 * Splits a form upload into parts by searching for the boundary text, and records offsets into the
 * body instead of copying the data. A caller takes the boundary from the content type with
 * MultipartBoundary, passes it to ParseMultipartForm and looks parts up by name. An empty
 * boundary, the sign of an unsuitable content type, makes the parser raise.
 */
#include "modules/DBServer/MultipartForm.h"

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// A parameter of a header value ("name", "filename", "boundary"): quoted
// (with backslash escapes) or plain up to the next ";".
bool MultipartHeaderParameter(const std::string& iValue, const std::string& iName, std::string& oResult) {
  size_t pos = 0;
  while ((pos = iValue.find(';', pos)) != std::string::npos) {
    // pos now lies behind the semicolon, so when the name does not match, the next search moves on
    // to a later parameter.
    ++pos;
    while (pos < iValue.size() && (iValue[pos] == ' ' || iValue[pos] == '\t')) ++pos;
    size_t equal = iValue.find('=', pos);
    if (equal == std::string::npos) return false;
    if (!SameTextASCII(Trim(iValue.substr(pos, equal - pos)), iName)) continue;
    size_t start = equal + 1;
    oResult.clear();
    if (start < iValue.size() && iValue[start] == '"') {
      for (size_t i = start + 1; i < iValue.size(); ++i) {
        if (iValue[i] == '\\' && i + 1 < iValue.size()) {
          // A backslash is dropped and the character after it taken literally, so \" adds a quote
          // instead of ending the value.
          oResult.push_back(iValue[++i]);
        } else if (iValue[i] == '"') {
          return true;
        } else {
          oResult.push_back(iValue[i]);
        }
      }
      // A value whose closing quote is missing counts as found, with all the text up to the end.
      return true;
    }
    size_t end = iValue.find(';', start);
    oResult = Trim(iValue.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return true;
  }
  return false;
}

}  // namespace

std::string MultipartBoundary(const std::string& iContentType) {
  size_t semicolon = iContentType.find(';');
  if (!SameTextASCII(Trim(iContentType.substr(0, semicolon)), "multipart/form-data")) return {};
  std::string boundary;
  if (!MultipartHeaderParameter(iContentType, "boundary", boundary)) return {};
  return boundary;
}

std::vector<TMultipartPart> ParseMultipartForm(const std::string& iBody, const std::string& iBoundary) {
  if (iBoundary.empty()) throw EConvertError("Multipart boundary missing");
  const std::string delimiter = "--" + iBoundary;
  std::vector<TMultipartPart> parts;
  // Anything before the first delimiter is skipped.
  size_t pos = iBody.find(delimiter);
  if (pos == std::string::npos) throw EConvertError("Multipart body without boundary");
  // Each pass starts with pos on the dashes of a delimiter. With boundary "X" and a body of "--X",
  // CRLF, "A: b", two CRLFs, "hi", CRLF, "--X--", the header starts at 5, headEnd is 9, the data
  // starts at 13 with length 2, and pos moves to 17 for the closing delimiter.
  for (;;) {
    pos += delimiter.size();
    if (iBody.compare(pos, 2, "--") == 0) return parts;  // the closing delimiter
    if (iBody.compare(pos, 2, "\r\n") != 0) throw EConvertError("Malformed multipart delimiter");
    pos += 2;
    size_t headEnd = iBody.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) throw EConvertError("Multipart part without header end");
    TMultipartPart part;
    size_t line = pos;
    // The bound includes the line break that ends the last header, so that header is read too, and
    // the loop stops before the blank line.
    while (line < headEnd + 2) {
      size_t lineEnd = iBody.find("\r\n", line);
      std::string header = iBody.substr(line, lineEnd - line);
      line = lineEnd + 2;
      size_t colon = header.find(':');
      if (colon == std::string::npos) continue;
      std::string name = Trim(header.substr(0, colon));
      std::string value = Trim(header.substr(colon + 1));
      if (SameTextASCII(name, "Content-Disposition")) {
        MultipartHeaderParameter(value, "name", part.Name);
        part.HasFilename = MultipartHeaderParameter(value, "filename", part.Filename);
      } else if (SameTextASCII(name, "Content-Type")) {
        part.ContentType = value;
      }
    }
    part.DataOffset = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, not to the data; a part without
    // data gets length 0.
    size_t next = iBody.find("\r\n" + delimiter, part.DataOffset);
    if (next == std::string::npos) throw EConvertError("Multipart part without end");
    part.DataLength = next - part.DataOffset;
    parts.push_back(std::move(part));
    pos = next + 2;
  }
}

// The pointer refers into iParts and is valid only while that vector lives unchanged. Names are
// compared exactly, including case.
const TMultipartPart* FindMultipartPart(const std::vector<TMultipartPart>& iParts, const std::string& iName) {
  for (const TMultipartPart& part : iParts)
    if (part.Name == iName) return &part;
  return nullptr;
}

}  // namespace skarvel
