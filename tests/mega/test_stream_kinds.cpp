// Tiles of every stream kind the decoder knows, stored as another tool would have left them in a
// project's data file: each reads back through read_tile, and a defrag keeps their bytes.
#include <gtest/gtest.h>

#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

#include "basalt_writer.hpp"
#include "pebble_writer.hpp"
#include "project_fixture.hpp"
#include "slate_writer.hpp"
#include "temp_dir.hpp"
#include "tile_fixture.hpp"

namespace tarvo {
namespace {

using test::TempDir;
using testing::make_tile;
using testing::stored_tile;

struct StoredKind {
  const char* name;
  tarvo::test::Bytes stream;
  Tile tile;
};

std::vector<StoredKind> kinds() {
  using namespace tarvo::test;
  std::vector<StoredKind> all = {
      {"pebble", pebble_seed_tile(), pebble_seed_pattern()},
      {"slate", slate_seed_tile(), slate_seed_pattern()},
      {"basalt", basalt_seed_tile(), slate_seed_pattern()},
  };
  // Shale writes the format Slate does; a chunk of the other type stands for it.
  const RandomSlate shale = random_slate(3, TILE_BYTES, {.type = 0, .split_offsets = true});
  all.push_back({"shale", shale.stream, shale.raw});
  for (uint32_t type : {0u, 4u, 5u}) {
    const RandomBasalt b = random_basalt(type + 7, TILE_BYTES, {.type = type, .eight_packet_arrays = type != 0});
    all.push_back({"basalt random parse", b.stream, b.raw});
  }
  return all;
}

// Appends the stream at the data file's next multiple of 16, as the store lays out its own tiles.
FerrowMegaEntryOffset append_stream(FerrowMegaX& project, const tarvo::test::Bytes& stream) {
  auto end = project.data_file.seek(0, fs::Whence::end);
  EXPECT_TRUE(end);
  const std::vector<std::byte> padding((16 - *end % 16) % 16);
  EXPECT_TRUE(project.data_file.write_all(padding));
  EXPECT_TRUE(project.data_file.write_all(std::as_bytes(std::span(stream))));
  return {*end + padding.size(), static_cast<std::uint32_t>(stream.size())};
}

TEST(StreamKinds, EveryKindReadsBackAndSurvivesADefrag) {
  TempDir dir;
  auto created = FerrowMegaX::create(dir / "p");
  ASSERT_TRUE(created) << created.error().display();
  FerrowMegaX project = std::move(*created);
  // The store's own kinds: Granite-compressed and raw.
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 120, 120, true, {make_tile(1)}, {}, {}, {}));
  ASSERT_TRUE(project.write_entry("m", 1, 1, 0, 120, 120, false, {make_tile(2)}, {}, {}, {}));
  const std::vector<StoredKind> stored = kinds();
  FerrowMegaEntryMip mip;
  mip.tile_source = 1;
  mip.tile_x = 2;
  mip.tile_width = mip.tile_height = 120;
  mip.tile_compressed = true;
  for (const StoredKind& k : stored) mip.diffuse_offsets.push_back(append_stream(project, k.stream));
  project.entries.at("m").tile_mips.push_back(mip);
  ASSERT_TRUE(project.save());

  const auto check = [&](const FerrowMegaX& p, const char* when) {
    const auto& mips = p.entries.at("m").tile_mips;
    ASSERT_EQ(mips.size(), 3u) << when;
    EXPECT_EQ(stored_tile(p, mips[0].diffuse_offsets[0], true), make_tile(1)) << when << ": granite";
    EXPECT_EQ(stored_tile(p, mips[1].diffuse_offsets[0], false), make_tile(2)) << when << ": raw";
    ASSERT_EQ(mips[2].diffuse_offsets.size(), stored.size()) << when;
    for (std::size_t i = 0; i < stored.size(); ++i)
      EXPECT_EQ(stored_tile(p, mips[2].diffuse_offsets[i], true), stored[i].tile) << when << ": " << stored[i].name;
  };
  check(project, "before the defrag");
  auto result = FerrowMegaX::defrag(std::move(project), {});
  ASSERT_TRUE(result) << result.error().display();
  check(*result, "after the defrag");
}

}  // namespace
}  // namespace tarvo
