#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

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
    {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"jfif", "JPEG"}, {"gif", "GIF"},   {"webp", "WebP"},
    {"tif", "TIFF"}, {"tiff", "TIFF"}, {"tga", "TGA"},   {"dds", "DDS"},   {"bmp", "BMP"},
    {"ico", "ICO"},  {"hdr", "HDR"},   {"exr", "OpenEXR"}, {"pbm", "PNM"}, {"pgm", "PNM"},
    {"ppm", "PNM"},  {"pam", "PNM"},   {"avif", "AVIF"}, {"qoi", "QOI"},
};

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // spng reads in small pieces (chunk headers of 8 bytes), so reads go through a buffer.
  int read(void* out, std::size_t length) override {
    auto* to = static_cast<std::uint8_t*>(out);
    while (length > 0) {
      if (begin_ == end_) {
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return -1;
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
      }
      const std::size_t n = std::min(length, end_ - begin_);
      std::memcpy(to, buffer_ + begin_, n);
      begin_ += n;
      to += n;
      length -= n;
    }
    return 0;
  }

 private:
  int fd_;
  std::uint8_t buffer_[64 * 1024];
  std::size_t begin_ = 0, end_ = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  int read(void* out, std::size_t length) override {
    if (length > bytes_.size()) return -1;
    std::memcpy(out, bytes_.data(), length);
    bytes_ = bytes_.subspan(length);
    return 0;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

Error io_error(int code) {
  return {ErrorKind::io, std::system_category().message(code) + " (os error " + std::to_string(code) + ")", code};
}

std::expected<Image, Error> read_image(const std::filesystem::path& path, std::size_t memory_limit) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(errno));
  auto source = std::make_unique<FileSource>(fd);

  if (!path.has_extension())
    return std::unexpected(Error{ErrorKind::format_unknown, "The image format could not be determined"});
  const std::string extension = path.extension().string().substr(1);
  const std::string key = ascii_lower(extension);
  if (key == "png" || key == "apng") return decode_png_from(*source, memory_limit);
  for (const KnownFormat& format : kOtherFormats) {
    if (key == format.extension)
      return std::unexpected(Error{ErrorKind::format_unsupported,
                                   std::string("The image format ") + format.name + " is not supported"});
  }
  return std::unexpected(Error{ErrorKind::extension_unknown,
                               "The file extension " + extension + " was not recognized as an image format"});
}

std::expected<Image, Error> decode_png(std::span<const std::uint8_t> bytes, std::size_t memory_limit) {
  MemorySource source(bytes);
  return decode_png_from(source, memory_limit);
}

}  // namespace tarvo::image
