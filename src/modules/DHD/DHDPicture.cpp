/*
 * Turns picture bytes into RGBA pixels, shrinks them to a square and writes them as PNG.
 * DecodeDHDPicture picks the decoder from the first bytes; both decoders fill the same layout of
 * four bytes per pixel, which FitDHDPicture and EncodeDHDPNG rely on. Decoding failures come back
 * as false and encoding failures as an empty string.
 */
#include "modules/DHD/DHDPicture.h"

#include <png.h>
#include <stdio.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cmath>

namespace skarvel {

namespace {

// Manager must stay the first member: libjpeg passes back only a pointer to it, which the error
// handler casts to the whole struct to reach Jump.
struct TJPEGError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// Only plain C data lives here: an error of the library jumps back over it.
// RGBA pixels in a buffer of malloc; 0 on failure.
int DecodeJPEGRaw(const unsigned char* iData, size_t iSize, unsigned char** oPixels, int* oWidth, int* oHeight) {
  jpeg_decompress_struct info;
  TJPEGError error;
  // The pointers change after setjmp, so they must be volatile; otherwise their values would be
  // indeterminate after the jump and free could get a wrong address.
  unsigned char* volatile pixels = nullptr;
  unsigned char* volatile row = nullptr;
  info.err = jpeg_std_error(&error.Manager);
  // libjpeg expects error_exit not to return, and its default ends the process; jumping out turns
  // a broken picture into a plain failure.
  error.Manager.error_exit = [](j_common_ptr iInfo) { std::longjmp(reinterpret_cast<TJPEGError*>(iInfo->err)->Jump, 1); };
  error.Manager.output_message = [](j_common_ptr) {};
  // The direct call yields 0 and goes on; a library error returns here with 1. Buffers not yet
  // allocated are still null, which free accepts.
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    free(pixels);
    free(row);
    return 0;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, iData, static_cast<unsigned long>(iSize));
  jpeg_read_header(&info, TRUE);
  // Fixes the output at three bytes per pixel, as the row buffer and the copy loop assume.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const unsigned width = info.output_width, height = info.output_height;
  // The limit keeps the pixel buffer at 1 GiB or less (16384 * 16384 * 4).
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  pixels = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height * 4));
  row = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * 3));
  if (!pixels || !row) {
    jpeg_destroy_decompress(&info);
    free(pixels);
    free(row);
    return 0;
  }
  while (info.output_scanline < height) {
    // Must be read before jpeg_read_scanlines, which advances output_scanline.
    const size_t y = info.output_scanline;
    JSAMPROW rows[] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    for (size_t x = 0; x < width; ++x) {
      unsigned char* target = pixels + (y * width + x) * 4;
      target[0] = row[x * 3];
      target[1] = row[x * 3 + 1];
      target[2] = row[x * 3 + 2];
      target[3] = 255;
    }
  }
  // Allowed only once all rows have been read; libjpeg treats an earlier call as an error.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  free(row);
  *oPixels = pixels;
  *oWidth = static_cast<int>(width);
  *oHeight = static_cast<int>(height);
  return 1;
}

// DecodeJPEGRaw hands over a malloc buffer on success, so it is copied into the vector and freed
// here.
bool DecodeJPEG(const std::string& iBytes, TRGBAPicture& oPicture) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  if (!DecodeJPEGRaw(reinterpret_cast<const unsigned char*>(iBytes.data()), iBytes.size(), &pixels, &width, &height))
    return false;
  oPicture.Width = width;
  oPicture.Height = height;
  oPicture.Pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  free(pixels);
  return true;
}

bool DecodePNG(const std::string& iBytes, TRGBAPicture& oPicture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, iBytes.data(), iBytes.size())) return false;
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    // The begin call has allocated reader state that finish_read would normally release, so
    // leaving early must free it.
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  oPicture.Width = static_cast<int>(image.width);
  oPicture.Height = static_cast<int>(image.height);
  oPicture.Pixels.assign(PNG_IMAGE_SIZE(image), 0);
  // On failure oPicture already has its size and perhaps some pixels, so a caller must go by the
  // return value.
  if (!png_image_finish_read(&image, nullptr, oPicture.Pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

bool DecodeDHDPicture(const std::string& iBytes, TRGBAPicture& oPicture) {
  if (iBytes.size() > 3 && static_cast<uint8_t>(iBytes[0]) == 0xFF && static_cast<uint8_t>(iBytes[1]) == 0xD8)
    return DecodeJPEG(iBytes, oPicture);
  if (iBytes.size() > 8 && iBytes.compare(1, 3, "PNG") == 0) return DecodePNG(iBytes, oPicture);
  return false;
}

TRGBAPicture FitDHDPicture(const TRGBAPicture& iPicture, int iSize) {
  // A 300x200 picture with iSize 400 comes back as 300x200, neither enlarged nor padded.
  if (iSize <= 0 || (iPicture.Width <= iSize && iPicture.Height <= iSize)) return iPicture;
  // The smaller ratio makes both sides fit: 800x400 into 200 gives 0.25, so 200x100 pixels with
  // left 0 and top 50.
  const double scale = std::min(static_cast<double>(iSize) / iPicture.Width, static_cast<double>(iSize) / iPicture.Height);
  // Very flat pictures would round to nothing: 1000x1 into 100 gives a height of 0.1, raised to 1.
  const int width = std::max(1, static_cast<int>(std::lround(iPicture.Width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(iPicture.Height * scale)));
  const int left = (iSize - width) / 2, top = (iSize - height) / 2;
  TRGBAPicture result;
  result.Width = iSize;
  result.Height = iSize;
  result.Pixels.assign(static_cast<size_t>(iSize) * static_cast<size_t>(iSize) * 4, 0);
  // Each target pixel averages the source pixels its area covers.
  for (int y = 0; y < height; ++y) {
    // Neighbouring ranges meet without a gap: five source rows onto two target rows give rows 0 to
    // 1 and 2 to 4. At least one row is taken, so the count below cannot be zero.
    const int y0 = y * iPicture.Height / height, y1 = std::max(y0 + 1, (y + 1) * iPicture.Height / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * iPicture.Width / width, x1 = std::max(x0 + 1, (x + 1) * iPicture.Width / width);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c)
            sum[c] += iPicture.Pixels[(static_cast<size_t>(sy) * static_cast<size_t>(iPicture.Width) + static_cast<size_t>(sx)) * 4 + static_cast<size_t>(c)];
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      uint8_t* target = &result.Pixels[(static_cast<size_t>(top + y) * static_cast<size_t>(iSize) + static_cast<size_t>(left + x)) * 4];
      for (int c = 0; c < 4; ++c) target[c] = static_cast<uint8_t>(sum[c] / count);
    }
  }
  return result;
}

std::string EncodeDHDPNG(const TRGBAPicture& iPicture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(iPicture.Width);
  image.height = static_cast<png_uint_32>(iPicture.Height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer the call only reports the size needed; the second call writes, and the string
  // is then cut to the size it reports.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, iPicture.Pixels.data(), 0, nullptr)) return {};
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, iPicture.Pixels.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace skarvel
