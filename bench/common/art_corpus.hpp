// The benchmarks' input: the PNG art of a Debian art package, read the way every benchmark reads it,
// and the 128x128 tiles cut from it as a texture import makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "tarvo/image.hpp"

namespace tarvo::bench {

// The art the encoders were tuned on; check tuned code on another package as well.
inline constexpr std::string_view kArtPackage = "wesnoth-1.16-data";
// Smaller images are mostly icons and sprites, not texture-like art.
inline constexpr std::uint32_t kMinimumArtSide = 480;

inline constexpr std::uint32_t kTileTexels = 128;
inline constexpr std::size_t kTileBytes = 16384;  // one block-compressed tile

using Bytes = std::vector<std::uint8_t>;

// The package's PNG files in path order; installs the package when it is missing. Empty, with a
// note on standard error, when there is no art to be had.
std::vector<std::filesystem::path> art_pngs(std::string_view package = kArtPackage);

// Decodes the package's images of at least kMinimumArtSide on both sides in path order and hands
// each to `take` until it answers false.
void for_each_art_image(const std::function<bool(const std::filesystem::path&, const image::Image&)>& take,
                        std::string_view package = kArtPackage);

// The region at (x, y) as 8-bit RGBA bytes, rows top first; it must lie inside the image.
Bytes rgba_region(const image::Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height);

// One 128x128 RGBA tile compressed as the import compresses a colour mask: opaque BC7 with the
// import's settings.
Bytes import_bc7_tile(const std::uint8_t* rgba);

}  // namespace tarvo::bench
