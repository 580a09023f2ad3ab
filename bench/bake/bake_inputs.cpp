/*
 * Finds or makes the four slot PNGs of the bake. cells takes the centred kCell-square RGBA region
 * of each package image, in the order for_each_art_image offers them, and mosaic lays
 * kCellsPerSlot consecutive cells row by row into one kBakeSide-square RGBA picture. bake_inputs
 * returns at once when all four files exist; otherwise it gathers every cell before writing any
 * file.
 */
#include "bake_inputs.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "art_corpus.hpp"
#include "png_writer.hpp"
#include "temp_dir.hpp"

namespace tarvo::bench {
namespace {

constexpr std::uint32_t kCell = kMinimumArtSide;
// With 480-texel cells, 3840 / 480 gives 8 cells a side and 64 a slot.
constexpr std::uint32_t kCellsPerSide = kBakeSide / kCell;
constexpr std::size_t kCellsPerSlot = std::size_t{kCellsPerSide} * kCellsPerSide;
// Cells must tile the picture exactly, or mosaic would leave an edge uncovered.
static_assert(kBakeSide % kCell == 0);

// The 480x480 centres of the first images the package offers, enough for every slot.
std::vector<Bytes> cells(std::string_view package) {
  std::vector<Bytes> out;
  for_each_art_image(
      [&](const std::filesystem::path&, const image::Image& image) {
        out.push_back(rgba_region(image, (image.width() - kCell) / 2, (image.height() - kCell) / 2, kCell, kCell));
        // Stops once four slots' worth are held; a shorter package yields fewer, which bake_inputs
        // turns away.
        return out.size() < 4 * kCellsPerSlot;
      },
      package);
  return out;
}

test::PngPicture mosaic(const std::vector<Bytes>& cells, std::size_t first) {
  test::PngPicture picture;
  picture.width = picture.height = kBakeSide;
  picture.color_type = 6;
  picture.samples.resize(std::size_t{kBakeSide} * kBakeSide * 4);
  for (std::uint32_t y = 0; y < kBakeSide; ++y) {
    for (std::uint32_t x = 0; x < kBakeSide; ++x) {
      // A slot's cells run row by row: with 480-texel cells, texel (x 2000, y 1000) lies in cell
      // row 2, column 4, which is cells[first + 20].
      const Bytes& cell = cells[first + (y / kCell) * kCellsPerSide + x / kCell];
      const std::size_t from = (std::size_t{y % kCell} * kCell + x % kCell) * 4;
      const std::size_t to = (std::size_t{y} * kBakeSide + x) * 4;
      for (int c = 0; c < 4; ++c) picture.samples[to + c] = cell[from + c];
    }
  }
  return picture;
}

}  // namespace

std::optional<BakeInputs> bake_inputs(std::string_view package, const std::filesystem::path& folder) {
  BakeInputs inputs;
  bool present = true;
  for (std::size_t slot = 0; slot < inputs.size(); ++slot) {
    inputs[slot] = folder / ("slot" + std::to_string(slot) + ".png");
    present = present && std::filesystem::is_regular_file(inputs[slot]);
  }
  if (present) return inputs;

  std::fprintf(stderr, "making the %ux%u inputs from %s in %s\n", kBakeSide, kBakeSide, std::string(package).c_str(),
               folder.c_str());
  const std::vector<Bytes> art = cells(package);
  if (art.size() < 4 * kCellsPerSlot) {
    std::fprintf(stderr, "%s has %zu images of at least %u texels a side; the bake needs %zu\n",
                 std::string(package).c_str(), art.size(), kCell, 4 * kCellsPerSlot);
    return std::nullopt;
  }
  std::filesystem::create_directories(folder);
  for (std::size_t slot = 0; slot < inputs.size(); ++slot) {
    // Written under another name and moved into place, so that an interrupted run leaves no
    // half-written input to be taken for a whole one.
    const std::filesystem::path partial = inputs[slot].string() + ".partial";
    test::write_file(partial, test::encode_png(mosaic(art, slot * kCellsPerSlot)));
    std::filesystem::rename(partial, inputs[slot]);
  }
  return inputs;
}

}  // namespace tarvo::bench
