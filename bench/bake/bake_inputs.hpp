// The benchmark bake's input: one PNG per texture slot, each a 3840x3840 mosaic of real art.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvo::bench {

inline constexpr std::uint32_t kBakeSide = 3840;

using BakeInputs = std::array<std::filesystem::path, 4>;  // in slot order

// The four inputs in `folder`, made there first when any is missing: each an 8x8 mosaic of the
// 480x480 centres of the package's images (at least 480 on both sides, in path order), the first
// slot taking the first 64 images, the next slot the next 64, and so on. The same package gives
// the same files. Nothing when the package has too few such images.
std::optional<BakeInputs> bake_inputs(std::string_view package, const std::filesystem::path& folder);

}  // namespace tarvo::bench
