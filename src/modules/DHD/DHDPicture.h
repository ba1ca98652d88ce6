#pragma once
// The album art the REST output uploads: a JPEG or PNG picture decoded, fit
// and centred into a square when it is larger, and written as PNG.
#include <cstdint>
#include <string>
#include <vector>

namespace skarvel {

struct TRGBAPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // RGBA, row by row
};

// False when the bytes are no JPEG or PNG picture that can be read.
bool DecodeDHDPicture(const std::string& iBytes, TRGBAPicture& oPicture);
// A square of iSize pixels with the picture scaled to fit and centred
// (transparent around it); the picture as it is when it fits already.
TRGBAPicture FitDHDPicture(const TRGBAPicture& iPicture, int iSize);
std::string EncodeDHDPNG(const TRGBAPicture& iPicture);

}  // namespace skarvel
