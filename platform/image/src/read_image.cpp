/*
 * Opens an image file and picks its handling by extension: PNG and APNG go to the PNG decoder
 * through a 64 KiB buffered reader, other listed formats get a format_unsupported error, and any
 * other extension an extension_unknown error. decode_png runs the same decoder over bytes already
 * in memory.
 */
#include <algorithm>
#include <tarvo/fs_buffer.hpp>
#include <tarvo/path_text.hpp>

#include "png_decode.hpp"

namespace tarvo::image {
namespace {

// Image formats known by extension but not decoded here, so their files get a plain refusal
// instead of a misleading complaint about the extension.
struct KnownFormat {
  const char* extension;
  const char* name;
};
constexpr KnownFormat kOtherFormats[] = {
    {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"jfif", "JPEG"},   {"gif", "GIF"}, {"webp", "WebP"},
    {"tif", "TIFF"}, {"tiff", "TIFF"}, {"tga", "TGA"},     {"dds", "DDS"}, {"bmp", "BMP"},
    {"ico", "ICO"},  {"hdr", "HDR"},   {"exr", "OpenEXR"}, {"pbm", "PNM"}, {"pgm", "PNM"},
    {"ppm", "PNM"},  {"pam", "PNM"},   {"avif", "AVIF"},   {"qoi", "QOI"},
};

// Lowercases ASCII letters only; other bytes, including those of multibyte characters, pass
// unchanged, so "PNG" matches "png".
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

std::expected<Image, Error> read_image(const std::filesystem::path& path, std::size_t memory_limit) {
  // The file is opened before the extension is checked, so a file that cannot be opened reports an
  // I/O error even when its extension is unknown.
  auto file = fs::File::open_read(path);
  if (!file) return std::unexpected(io_error(file.error()));

  if (!path.has_extension())
    return std::unexpected(Error{ErrorKind::format_unknown, "The image format could not be determined"});
  // substr(1) drops the leading dot of a non-empty extension: "photo.JPG" gives "JPG", matched as
  // "jpg" but quoted unchanged in the error message.
  const std::string extension = fs::path_display_text(path.extension()).substr(1);
  const std::string key = ascii_lower(extension);
  if (key == "png" || key == "apng") {
    // spng asks for a few bytes at a time (chunk headers of 8).
    fs::BufferedReader buffered(*file, 64 * 1024);
    return decode_png_from(buffered, memory_limit);
  }
  for (const KnownFormat& format : kOtherFormats) {
    if (key == format.extension)
      return std::unexpected(
          Error{ErrorKind::format_unsupported, std::string("The image format ") + format.name + " is not supported"});
  }
  return std::unexpected(Error{ErrorKind::extension_unknown,
                               "The file extension " + extension + " was not recognized as an image format"});
}

std::expected<Image, Error> decode_png(std::span<const std::uint8_t> bytes, std::size_t memory_limit) {
  fs::MemoryReader source(std::as_bytes(bytes));
  return decode_png_from(source, memory_limit);
}

}  // namespace tarvo::image
