// The PNG decoder behind read_image and decode_png, over any byte source.
#pragma once

#include <cstddef>
#include <expected>
#include <tarvo/fs.hpp>

#include "tarvo/image.hpp"

namespace tarvo::image {

std::expected<Image, Error> decode_png_from(fs::Reader& source, std::size_t memory_limit);

Error io_error(std::error_code error);

}  // namespace tarvo::image
