// The PNG decoder behind read_image and decode_png, over any byte source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "tarvo/image.hpp"

namespace tarvo::image {

// Fills exactly `length` bytes at `out`. Returns 0, or the system's error code (os_code), or -1 at
// the end of the data.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int read(void* out, std::size_t length) = 0;
};

std::expected<Image, Error> decode_png_from(ByteSource& source, std::size_t memory_limit);

Error memory_limit_error();
// The system's message for the code, then " (os error ", the code and ")".
Error io_error(int os_code);

}  // namespace tarvo::image
