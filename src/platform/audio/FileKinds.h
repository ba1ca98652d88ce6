#pragma once
// What a file that does not play is, in words a user understands, for the
// stream creators' error detail (ErrorGetDetail).
#include <cstdint>
#include <string>

namespace skarvel::audio::detail {

// "an empty file", "a text file", "a PNG image", "a PDF document", ... by the
// file's first bytes (a few KiB) and its size; empty when they match nothing
// this knows.
std::string FileContentKind(const std::string& iHead, int64_t iSize);

}  // namespace skarvel::audio::detail
