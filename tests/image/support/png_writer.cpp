/*
 * Encodes a PngPicture as a complete PNG byte stream using zlib. encode_png turns each row, or
 * each Adam7 pass's subsampled rows, into a scanline through append_scanline, always with filter
 * type 0. It compresses all scanlines as one zlib stream. It then writes the signature, IHDR, the
 * extra chunks, PLTE, tRNS, the IDAT chunks and IEND, each through append_chunk, which adds the
 * length and CRC.
 */
#include "png_writer.hpp"

#include <zlib.h>

#include <array>
#include <stdexcept>

namespace tarvo::test {
namespace {

// Writes v big-endian, most significant byte first, as PNG lengths, sizes and checksums require.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
// Each pass starts at (x0, y0) and steps dx across and dy down; these are the seven Adam7 passes
// in their standard order.
constexpr std::array<Pass, 7> kAdam7{
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

// Appends one scanline (filter byte 0, then the packed samples) of the texels x0, x0+dx, ... in row y.
void append_scanline(std::vector<std::uint8_t>& raw, const PngPicture& picture, std::uint32_t y, std::uint32_t x0,
                     std::uint32_t dx) {
  const int channels = png_channels(picture.color_type);
  raw.push_back(0);
  unsigned bits = 0, acc = 0;
  for (std::uint32_t x = x0; x < picture.width; x += dx) {
    for (int c = 0; c < channels; ++c) {
      // at() throws if samples holds fewer than width * height * channels values.
      const std::uint16_t v = picture.samples.at((std::size_t{y} * picture.width + x) * channels + c);
      if (picture.bit_depth == 16) {
        raw.push_back(static_cast<std::uint8_t>(v >> 8));
        raw.push_back(static_cast<std::uint8_t>(v));
      } else if (picture.bit_depth == 8) {
        raw.push_back(static_cast<std::uint8_t>(v));
      } else {
        // Sub-byte samples are packed from the high bits down: at depth 2, samples 1, 2, 3, 0
        // become 0b01101100.
        acc = (acc << picture.bit_depth) | v;
        bits += picture.bit_depth;
        if (bits == 8) {
          raw.push_back(static_cast<std::uint8_t>(acc));
          bits = acc = 0;
        }
      }
    }
  }
  // A row that ends mid-byte is padded with zero bits on the right: three 2-bit samples 1, 2, 3
  // leave acc = 0b011011 with 6 bits, and the shift by 2 writes 0b01101100.
  if (bits != 0) raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
}

}  // namespace

int png_channels(std::uint8_t color_type) {
  switch (color_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
  }
  throw std::invalid_argument("colour type");
}

void append_chunk(std::vector<std::uint8_t>& out, const std::string& type, const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and data but not the length, which is why start is taken after the
  // length is written.
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<std::uint8_t> encode_png(const PngPicture& picture) {
  std::vector<std::uint8_t> raw;
  if (picture.interlaced) {
    for (const Pass& p : kAdam7) {
      // A pass whose first column lies past the width has no texels; for width 1, the passes
      // starting at x 4, 2 and 1 write nothing.
      if (p.x0 >= picture.width) continue;
      for (std::uint32_t y = p.y0; y < picture.height; y += p.dy) append_scanline(raw, picture, y, p.x0, p.dx);
    }
  } else {
    for (std::uint32_t y = 0; y < picture.height; ++y) append_scanline(raw, picture, y, 0, 1);
  }
  // compressBound sizes the buffer for any outcome; compress2 at level 6 then sets packed_size to
  // the bytes actually used.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    throw std::runtime_error("zlib");
  packed.resize(packed_size);

  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, picture.width);
  put_u32(ihdr, picture.height);
  // These are the compression method 0, filter method 0 and interlace method (1 means Adam7).
  ihdr.insert(ihdr.end(), {picture.bit_depth, picture.color_type, 0, 0, std::uint8_t(picture.interlaced ? 1 : 0)});
  append_chunk(out, "IHDR", ihdr);
  for (const PngChunk& chunk : picture.extra_chunks) append_chunk(out, chunk.type, chunk.data);
  if (!picture.palette.empty()) append_chunk(out, "PLTE", picture.palette);
  if (!picture.trns.empty()) append_chunk(out, "tRNS", picture.trns);
  // A 20-byte stream with idat_chunk_bytes 7 becomes IDAT chunks of 7, 7 and 6 bytes; 0 writes it
  // all as one chunk.
  const std::size_t step = picture.idat_chunk_bytes ? picture.idat_chunk_bytes : packed.size();
  for (std::size_t at = 0; at < packed.size(); at += step)
    append_chunk(out, "IDAT", {packed.begin() + at, packed.begin() + std::min(packed.size(), at + step)});
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace tarvo::test
