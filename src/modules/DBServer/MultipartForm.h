#pragma once
// A multipart/form-data body split into its parts without copying it: each
// part tells where its data lies in the body, so a file part can be handed
// on as a slice of the body.
#include <cstddef>
#include <string>
#include <vector>

namespace skarvel {

struct TMultipartPart {
  std::string Name;
  std::string Filename;     // from the content disposition; empty for text fields
  bool HasFilename = false;
  std::string ContentType;
  size_t DataOffset = 0;    // into the body
  size_t DataLength = 0;
};

// The boundary of a "multipart/form-data; boundary=..." content type; empty when there is none.
std::string MultipartBoundary(const std::string& iContentType);

// The parts in body order; raises EConvertError when the body does not
// follow the boundary (missing delimiters, a part without its end).
std::vector<TMultipartPart> ParseMultipartForm(const std::string& iBody, const std::string& iBoundary);

// The first part of that name, or nullptr.
const TMultipartPart* FindMultipartPart(const std::vector<TMultipartPart>& iParts, const std::string& iName);

}  // namespace skarvel
