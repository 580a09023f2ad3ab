#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tarvo/fs.hpp>
#include <tarvo/mega/tile_io.hpp>
#include <tarvo/path_text.hpp>
#include <tarvo/texcomp.hpp>
#include <thread>
#include <vector>

#include "file_size_cap.hpp"
#include "mega.hpp"
#include "mega_bake.hpp"
#include "png_writer.hpp"
#include "special_files.hpp"
#include "temp_dir.hpp"

namespace tarvo {
namespace {

using Textures = std::array<std::optional<std::filesystem::path>, 4>;

struct Sent {
  std::vector<float> progress;
  std::vector<msg::ShowError> errors;
  JobEnd end;  // the job's report of its end
};

// Runs the job on a thread of its own, as the bake task does, and waits for its signal.
Sent run_bake(BakeOrder order) {
  auto [sender, receiver] = gui::unbounded_channel<Message>();
  order.sender = sender;
  auto [completion, done] = gui::make_channel<JobEnd>(1);
  std::thread(bake_thread, std::move(order), std::move(completion)).detach();
  auto end = done.recv();
  EXPECT_TRUE(end.has_value()) << "the job reports its end";
  Sent sent;
  if (end) sent.end = std::move(*end);
  while (auto m = receiver.try_recv()) {
    if (auto* p = m->as<msg::Progress>())
      sent.progress.push_back(p->percent);
    else if (auto* e = m->as<msg::ShowError>())
      sent.errors.push_back(*e);
    else
      ADD_FAILURE() << "unexpected message " << m->value.index();
  }
  // The end tells the same outcome as the message box: the status must not call a failure done.
  EXPECT_EQ(sent.end.has_value(), !sent.errors.empty()) << "a failure, and only a failure, ends with its error";
  if (sent.end && sent.errors.size() == 1) {
    EXPECT_EQ("Failed to bake mega texture: " + *sent.end, sent.errors[0].text);
  }
  return sent;
}

class Bake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = FerrowMegaX::create(dir / "project.zvt");
    ASSERT_TRUE(created) << created.error().display();
    project.emplace(std::move(*created));
  }

  std::filesystem::path png(const std::string& name, std::uint32_t width, std::uint32_t height,
                            std::uint8_t alpha = 200) {
    auto picture = test::rgba8_picture(width, height, [alpha](std::uint32_t x, std::uint32_t y, int c) {
      return c == 3 ? alpha : (x * (c + 1) + y * 3) % 256;
    });
    test::write_file(dir / name, test::encode_png(picture));
    return dir / name;
  }

  Sent bake(const VmtrEntry& entry, Textures textures) {
    return run_bake(BakeOrder{entry, std::move(textures), *project, std::nullopt});
  }

  FerrowMegaEntries entries() const { return project->lock()->entries; }
  std::uintmax_t data_bytes() const { return std::filesystem::file_size(dir / "project.zvtd"); }

  test::TempDir dir;
  std::optional<SharedProject> project;
};

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a: enough to tell two byte sequences apart here.
std::uint64_t digest(const std::string& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001B3u;
  return hash;
}

TEST(BakeCounts, LevelsAndTilesPerTexture) {
  struct Case {
    std::uint32_t width, height, levels, tiles;
  };
  const Case cases[] = {
      {119, 500, 0, 0}, {500, 119, 0, 0},  {120, 120, 1, 1},  {240, 120, 1, 2},
      {240, 240, 2, 5}, {480, 240, 2, 10}, {480, 480, 3, 21}, {239, 239, 1, 1},
  };
  for (const Case& c : cases) {
    const BakeCounts counts = count_bake_work(c.width, c.height);
    EXPECT_EQ(counts.levels, c.levels) << c.width << "x" << c.height;
    EXPECT_EQ(counts.tiles, c.tiles) << c.width << "x" << c.height;
  }
}

TEST_F(Bake, EachLevelIsKeyedByItsShiftedPositionAndABakeAgainReplacesIt) {
  const VmtrEntry entry{"wall", 240, 480, 480, 480};
  const Textures textures{png("c.png", 480, 480), std::nullopt, std::nullopt, std::nullopt};
  for (int round = 0; round < 2; ++round) {
    const Sent sent = bake(entry, textures);
    EXPECT_TRUE(sent.errors.empty());
    const auto all = entries();
    ASSERT_EQ(all.size(), 1u);
    const auto& mips = all.at("wall").tile_mips;
    struct Key {
      std::uint32_t x, y, width, height;
      std::size_t tiles;
    };
    const Key keys[] = {{2, 4, 480, 480, 16}, {1, 2, 240, 240, 4}, {0, 1, 120, 120, 1}};
    ASSERT_EQ(mips.size(), 3u) << "round " << round;
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(mips[i].tile_source, 1u);
      EXPECT_EQ(mips[i].tile_x, keys[i].x);
      EXPECT_EQ(mips[i].tile_y, keys[i].y);
      EXPECT_EQ(mips[i].tile_width, keys[i].width);
      EXPECT_EQ(mips[i].tile_height, keys[i].height);
      EXPECT_TRUE(mips[i].tile_compressed);
      EXPECT_EQ(mips[i].diffuse_offsets.size(), keys[i].tiles);
      EXPECT_TRUE(mips[i].specular_offsets.empty());
      EXPECT_TRUE(mips[i].colormask_offsets.empty());
    }
  }
  const FerrowMegaEntries baked = entries();
  EXPECT_TRUE(SharedProject::take(std::move(*project))) << "the job gave its handle back before signalling";
  auto reopened = FerrowMegaX::open(dir / "project.zvt");
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->entries, baked) << "every level was saved";
}

// The project files are the same bytes whichever system baked them (this test runs in the Linux
// and the Windows build against the same digests), also under folder and file names beyond ASCII.
// A change that alters the bytes on purpose updates the digests once, for both systems.
TEST_F(Bake, TheSameBakeWritesTheSameBytesOnEverySystem) {
  const std::filesystem::path folder = dir / fs::path_from_utf8(
                                                 "M\xC3\xB6"
                                                 "d-\xE3\x83\x86\xE3\x82\xAF\xE3\x82\xB9\xE3\x83\x81\xE3\x83\xA3");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path chosen = folder / fs::path_from_utf8("caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.zvt");
  auto created = FerrowMegaX::create(chosen);
  ASSERT_TRUE(created) << created.error().display();
  project.emplace(std::move(*created));

  Textures textures;
  for (std::size_t slot = 0; slot < textures.size(); ++slot) {
    auto picture = test::rgba8_picture(480, 240, [slot](std::uint32_t x, std::uint32_t y, int c) {
      const std::uint32_t wave = (x * (c + 3) + y * (slot + 5)) ^ ((x * y) >> (c + 2));
      return c == 3 ? (x + 2 * y + 40 * slot) % 256 : wave % 256;
    });
    const auto name = "slot" + std::to_string(slot) + ".png";
    test::write_file(dir / name, test::encode_png(picture));
    textures[slot] = dir / name;
  }
  const Sent sent = bake(VmtrEntry{"wall_a", 240, 0, 480, 240}, textures);
  ASSERT_TRUE(sent.errors.empty()) << sent.errors[0].text;
  const FerrowMegaEntries baked = entries();
  project.reset();  // the one writer lets go, so the project opens again
  auto reopened = FerrowMegaX::open(chosen);
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->entries, baked);
  ASSERT_EQ(reopened->entries.at("wall_a").tile_mips.size(), 2u);

  const std::string index = file_bytes(folder / fs::path_from_utf8("caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.zvt"));
  const std::string data = file_bytes(folder / fs::path_from_utf8("caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.zvtd"));
  EXPECT_EQ(index.size(), 349u);
  EXPECT_EQ(data.size(), 415822u);
  EXPECT_EQ(digest(index), 10513013601563143863u);
  EXPECT_EQ(digest(data), 6350805413186290480u);
}

TEST_F(Bake, AColourMaskAloneIsStoredOpaqueBc7AndTheOtherSlotsStayEmpty) {
  const Sent sent = bake(VmtrEntry{"mask", 0, 0, 120, 120},
                         Textures{std::nullopt, std::nullopt, std::nullopt, png("m.png", 120, 120, 0)});
  EXPECT_TRUE(sent.errors.empty());
  const auto mips = entries().at("mask").tile_mips;
  ASSERT_EQ(mips.size(), 1u);
  EXPECT_TRUE(mips[0].diffuse_offsets.empty());
  EXPECT_TRUE(mips[0].specular_offsets.empty());
  EXPECT_TRUE(mips[0].lightmap_offsets.empty());
  ASSERT_EQ(mips[0].colormask_offsets.size(), 1u);

  const auto& where = mips[0].colormask_offsets[0];
  auto tile =
      read_tile({std::make_shared<const std::filesystem::path>(dir / "project.zvt"), where.offset, where.size, true});
  ASSERT_TRUE(tile) << tile.error().display();
  ASSERT_EQ(tile->size(), TILE_BYTES);
  // The source is fully transparent; a BC3 tile would keep that alpha.
  std::size_t transparent = 0;
  for (std::size_t block = 0; block < TILE_BYTES / 16; ++block) {
    std::uint8_t rgba[64];
    texcomp::decode_bc7_block(tile->data() + block * 16, rgba);
    for (int t = 0; t < 16; ++t) transparent += rgba[t * 4 + 3] != 255;
  }
  EXPECT_EQ(transparent, 0u);
}

TEST_F(Bake, ProgressOfTwoSlotsRestartsPerImportAndPerLevel) {
  const Sent sent = bake(VmtrEntry{"floor", 0, 0, 240, 240},
                         Textures{png("c.png", 240, 240), std::nullopt, png("g.png", 240, 240), std::nullopt});
  EXPECT_TRUE(sent.errors.empty());
  const std::vector<float> expected{
      10,    20,  30.000002f, 40, 50,                     // first import: of 10 tiles still to make
      20,    40,  60.000004f, 80, 100,                    // second import: of the last 5
      12.5f, 25,  37.5f,      50, 62.5f, 75, 87.5f, 100,  // level 0: four tiles in each of two lists
      50,    100,                                         // level 1
  };
  EXPECT_EQ(sent.progress, expected);
}

TEST_F(Bake, AFailedImportStopsTheBakeBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    Textures textures;
    std::string error;
  };
  const bool fifo = test::make_fifo(dir / "fifo_s.png");
  std::vector<Case> cases{
      // Later slots are never opened: their files do not even exist.
      {"wrong-sized diffuse",
       {png("small.png", 120, 120), dir / "absent_s.png", dir / "absent_g.png", dir / "absent_m.png"},
       "Failed to bake mega texture: Bad image size!"},
      {"missing specular",
       {png("c.png", 240, 240), dir / "absent_s.png", std::nullopt, std::nullopt},
       "Failed to bake mega texture: " + fs::describe(fs::os_error(2))},
  };
  // Reading it would wait for a writer that never comes, with the window stuck at "Baking...".
  if (fifo)
    cases.push_back({"FIFO as the specular",
                     {png("c.png", 240, 240), dir / "fifo_s.png", std::nullopt, std::nullopt},
                     "Failed to bake mega texture: not a regular file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sent sent = bake(VmtrEntry{"floor", 0, 0, 240, 240}, c.textures);
    ASSERT_EQ(sent.errors.size(), 1u);
    EXPECT_EQ(sent.errors[0].title, "Tarvo | Failed to bake");
    EXPECT_EQ(sent.errors[0].text, c.error);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(data_bytes(), 0u);
  }
}

TEST_F(Bake, UnderOneTileNothingIsWrittenButEveryImageIsStillChecked) {
  const Sent quiet = bake(VmtrEntry{"tiny", 0, 0, 100, 100},
                          Textures{png("c.png", 100, 100), std::nullopt, png("g.png", 100, 100), std::nullopt});
  EXPECT_TRUE(quiet.errors.empty());
  EXPECT_TRUE(quiet.progress.empty());
  EXPECT_TRUE(entries().empty());

  const Sent refused = bake(VmtrEntry{"tiny", 0, 0, 100, 100},
                            Textures{png("c.png", 100, 100), png("s.png", 100, 99), std::nullopt, std::nullopt});
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0].text, "Failed to bake mega texture: Bad image size!");
}

TEST_F(Bake, AFailedWriteIsReportedAndTheLockIsReleased) {
  {
    auto guard = project->lock();
    auto read_only = fs::File::open_read(dir / "project.zvtd");
    ASSERT_TRUE(read_only);
    guard->data_file = std::move(*read_only);
  }
  const Sent sent = bake(VmtrEntry{"floor", 0, 0, 240, 240},
                         Textures{png("c.png", 240, 240), std::nullopt, std::nullopt, std::nullopt});
  ASSERT_EQ(sent.errors.size(), 1u);
  EXPECT_EQ(sent.errors[0].title, "Tarvo | Failed to bake");
  EXPECT_TRUE(sent.errors[0].text.starts_with("Failed to bake mega texture: ")) << sent.errors[0].text;
  EXPECT_NE(sent.errors[0].text.find("(os error "), std::string::npos) << sent.errors[0].text;
  EXPECT_EQ(sent.progress.size(), 5u) << "only the import's progress: the first write failed";
  EXPECT_TRUE(SharedProject::take(std::move(*project)));
}

// What a bake leaves behind: what it said and the bytes of both project files.
struct Outcome {
  std::vector<float> progress;
  std::vector<std::string> errors;
  std::string project_file;
  std::string data_file;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend void PrintTo(const Outcome& o, std::ostream* out) {
    *out << o.progress.size() << " progress messages, last " << (o.progress.empty() ? 0.0f : o.progress.back()) << "; "
         << o.errors.size() << " errors" << (o.errors.empty() ? "" : ", first: " + o.errors[0]) << "; project file "
         << o.project_file.size() << " bytes, data file " << o.data_file.size() << " bytes";
  }
};

class BakeWorkers : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kSide = 240;  // two levels: 4 tiles and 1

  // A different picture for every slot, so that a tile stored in another slot's place would show.
  std::filesystem::path art(const std::string& name, int seed) {
    auto picture = test::rgba8_picture(kSide, kSide, [seed](std::uint32_t x, std::uint32_t y, int c) {
      return (x * (c + 1 + seed) ^ (y * (3 + seed) + x * y / (60 + seed))) % 256;
    });
    test::write_file(dir / name, test::encode_png(picture));
    return dir / name;
  }

  // A bake into a new project of its own, with the data file allowed to grow to `cap` bytes.
  Outcome bake(unsigned workers, const Textures& textures, std::optional<std::uint64_t> cap = std::nullopt) {
    const std::filesystem::path folder = dir / ("project" + std::to_string(++projects));
    std::filesystem::create_directory(folder);
    auto created = FerrowMegaX::create(folder / "p.zvt");
    EXPECT_TRUE(created) << created.error().display();
    if (!created) return {};
    BakeOrder order{kMegaTexture, textures, SharedProject(std::move(*created)), std::nullopt};
    order.workers = workers;
    Sent sent;
    {
      std::optional<testing::FileSizeCap> capped;
      if (cap) capped.emplace(*cap);
      sent = run_bake(std::move(order));
    }
    Outcome outcome{
        std::move(sent.progress), {}, test::read_file(folder / "p.zvt"), test::read_file(folder / "p.zvtd")};
    for (const msg::ShowError& error : sent.errors) outcome.errors.push_back(error.text);
    return outcome;
  }

  const VmtrEntry kMegaTexture{"wall", 960, 480, kSide, kSide};
  test::TempDir dir;
  int projects = 0;
};

// The end of the data file's bytes that a level's record refers to.
std::uint64_t level_end(const FerrowMegaEntryMip& mip) {
  std::uint64_t end = 0;
  for (const auto* slot : {&mip.diffuse_offsets, &mip.specular_offsets, &mip.lightmap_offsets, &mip.colormask_offsets})
    for (const FerrowMegaEntryOffset& tile : *slot) end = std::max(end, tile.offset + tile.size);
  return end;
}

TEST_F(BakeWorkers, AnyNumberOfWorkersWritesTheBytesOfOneAndFailsAsOneDoes) {
  const Textures all{art("c.png", 0), art("s.png", 1), art("g.png", 2), art("m.png", 3)};
  // Found wrong only once decoded, long after a missing file has been refused.
  const auto wrong_size = dir / "wrong_size.png";
  test::write_file(wrong_size, test::encode_png(test::rgba8_picture(4 * kSide, 4 * kSide,
                                                                    [](auto x, auto, int) { return x % 256; })));

  const Outcome whole = bake(1, all);
  ASSERT_TRUE(whole.errors.empty()) << whole.errors.front();
  for (unsigned workers : {2u, 7u}) EXPECT_EQ(bake(workers, all), whole) << workers << " workers";

  auto reopened = FerrowMegaX::open(dir / "project1" / "p.zvt");
  ASSERT_TRUE(reopened) << reopened.error().display();
  const auto& mips = reopened->entries.at("wall").tile_mips;
  ASSERT_EQ(mips.size(), 2u);
  struct Case {
    const char* name;
    Textures textures;
    std::optional<std::uint64_t> cap;
    std::string error;
  };
  const Case failures[] = {
      // Level 0 stored and saved, level 1 cut off in the middle of its tiles.
      {"the data file full half way", all, (level_end(mips[0]) + level_end(mips[1])) / 2,
       "Failed to bake mega texture: File too large (os error 27)"},
      // The missing colour mask fails first, but one thread meets the specular first.
      {"a wrong-sized specular before a missing colour mask",
       {all[0], wrong_size, all[2], dir / "absent.png"},
       std::nullopt,
       "Failed to bake mega texture: Bad image size!"},
      // The colour mask decodes first and the lightmap last, once the images before it are cut.
      {"a wrong-sized lightmap before a missing colour mask",
       {all[0], all[1], wrong_size, dir / "absent.png"},
       std::nullopt,
       "Failed to bake mega texture: Bad image size!"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    if (c.cap && !testing::FileSizeCap::available) continue;  // no way here to make writes fail part-way
    const Outcome one = bake(1, c.textures, c.cap);
    EXPECT_EQ(one.errors, std::vector<std::string>{c.error});
    if (c.cap) {
      EXPECT_EQ(one.data_file.size(), *c.cap) << "the write stopped at the cap";
      EXPECT_GT(one.project_file.size(), 16u) << "level 0 was saved";
    }
    for (unsigned workers : {2u, 7u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const Outcome many = bake(workers, c.textures, c.cap);
      EXPECT_EQ(many.errors, one.errors);
      EXPECT_TRUE(many.project_file == one.project_file) << "the project file differs";
      EXPECT_TRUE(many.data_file == one.data_file) << "the data file differs";
      // The failure stops the tiles still to come, so fewer may be reported, but in the same order.
      EXPECT_LE(many.progress.size(), one.progress.size());
      EXPECT_TRUE(std::equal(many.progress.begin(), many.progress.end(), one.progress.begin()))
          << ::testing::PrintToString(many.progress);
    }
  }
}

}  // namespace
}  // namespace tarvo
