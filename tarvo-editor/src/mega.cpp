#include "mega.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <tarvo/image.hpp>
#include <tarvo/parallel.hpp>
#include <tarvo/texcomp.hpp>

#include "fatal.hpp"

namespace tarvo {
namespace {

Error image_error(const image::Error& error) {
  if (error.kind == image::ErrorKind::io) return Error(error.file_error);
  return Error::wrapping(ErrorKind::invalid_data, error.text);
}

// A level side that is no whole multiple of the tile content would leave texels that no tile
// carries, and the bake's count of tiles would disagree with the tiles made.
std::optional<Error> check_level_sides(const std::vector<TextureLevel>& levels) {
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const auto [width, height] = levels[level];
    if (width % TILE_CONTENT_SIZE != 0 || height % TILE_CONTENT_SIZE != 0) {
      return Error::with_text(ErrorKind::invalid_data, "Bad level size! Level " + std::to_string(level) + " is " +
                                                           std::to_string(width) + "x" + std::to_string(height) +
                                                           ", not a whole multiple of 120 on both sides.");
    }
  }
  return std::nullopt;
}

Tile make_tile(const image::Image& level, std::uint32_t column, std::uint32_t row, bool use_bc7) {
  const image::Image content = image::rgba8_region(level, column * TILE_CONTENT_SIZE, row * TILE_CONTENT_SIZE,
                                                   TILE_CONTENT_SIZE, TILE_CONTENT_SIZE);
  // Scaling first fills the border from the content's own edge; the paste then puts the content
  // back unscaled.
  image::Image tile_image = image::resize_nearest(content, TILE_SIZE, TILE_SIZE);
  if (!image::paste(tile_image, content, TILE_BORDER, TILE_BORDER)) fatal("Failed to copy image!");

  Tile tile(TILE_BYTES, 0);
  const texcomp::BlockSurface surface{tile_image.samples8().data(), TILE_SIZE, TILE_SIZE, TILE_SIZE * 4};
  if (use_bc7)
    texcomp::compress_bc7_blocks(surface, tile.data(), texcomp::kOpaqueImportBc7Settings);
  else
    texcomp::compress_bc3_blocks(surface, tile.data());
  return tile;
}

// Decodes the texture and checks that it makes whole tiles: the failures of an import, each before
// any tile.
Result<image::Image> decode_texture(std::uint32_t width, std::uint32_t height, const std::filesystem::path& path,
                                    const std::vector<TextureLevel>& levels) {
  auto decoded = image::read_image(path);
  if (!decoded) return std::unexpected(image_error(decoded.error()));
  if (decoded->width() != width || decoded->height() != height)
    return std::unexpected(Error::with_text(ErrorKind::invalid_data, "Bad image size!"));
  if (auto bad = check_level_sides(levels)) return std::unexpected(std::move(*bad));
  return std::move(*decoded);
}

// The order in which one thread importing the textures in turn reaches each piece of work, as the
// pool's task order: texture by texture, and within one its decoding, then for each level the
// halving that makes the next level ahead of the level's tiles, so that it runs beside them.
std::uint64_t work_order(std::size_t texture, std::size_t level, bool tile, std::uint32_t index) {
  return std::uint64_t{texture} << 48 | std::uint64_t{level} << 40 | std::uint64_t{tile} << 32 | index;
}

// A BC7 tile takes several times as long as a BC3 one, so the BC7 textures decode first: their
// tiles then keep the workers busy while the last image decodes, instead of being left for the end
// with the workers waiting on one decode. The pool still runs the decoded work in texture order.
std::vector<std::size_t> heaviest_first(const std::vector<TextureImport>& textures) {
  std::vector<std::size_t> order(textures.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_partition(order.begin(), order.end(), [&](std::size_t texture) { return textures[texture].use_bc7; });
  return order;
}

// Progress as the imports in turn report it: each texture's tiles counted against the work that
// remained when it started, and a texture's tiles held back until every texture before it has made
// all of its own, so the same percentages come in the same order as from one thread.
class ImportProgress {
 public:
  ImportProgress(ProgressFn report, std::uint32_t remaining_work, std::uint32_t tiles_per_texture, std::size_t textures)
      : report_(std::move(report)),
        remaining_work_(remaining_work),
        tiles_per_texture_(tiles_per_texture),
        made_(textures, 0) {}

  void tile_made(std::size_t texture) {
    if (!report_) return;
    std::lock_guard lock(mutex_);
    ++made_[texture];
    if (texture != current_) return;
    send(texture, made_[texture]);
    while (made_[current_] == tiles_per_texture_ && current_ + 1 < made_.size()) {
      ++current_;
      for (std::uint32_t made = 1; made <= made_[current_]; ++made) send(current_, made);
    }
  }

 private:
  void send(std::size_t texture, std::uint32_t made) const {
    const std::uint32_t remaining = remaining_work_ - static_cast<std::uint32_t>(texture) * tiles_per_texture_;
    report_(static_cast<float>(made) / static_cast<float>(remaining) * 100.0f);
  }

  ProgressFn report_;
  std::uint32_t remaining_work_;
  std::uint32_t tiles_per_texture_;
  std::mutex mutex_;
  std::vector<std::uint32_t> made_;  // per texture
  std::size_t current_ = 0;          // the texture whose tiles are reported as they come
};

// The imports of several textures as tasks on a pool. Each task queues what its result makes
// possible: a decoded texture its first level, a halving the next level; every tile is written into
// its own place, so the tiles stand as one thread would have made them.
class TextureImports {
 public:
  TextureImports(std::uint32_t width, std::uint32_t height, std::vector<TextureImport> textures,
                 std::uint32_t remaining_work, ProgressFn progress, parallel::Pool& pool)
      : width_(width),
        height_(height),
        textures_(std::move(textures)),
        levels_(texture_levels(width, height)),
        progress_(std::move(progress), remaining_work, tile_count(levels_), textures_.size()),
        pool_(pool),
        tiles_(textures_.size()),
        errors_(textures_.size()),
        decode_order_(heaviest_first(textures_)) {
    for (auto& texture : tiles_) {
      for (const TextureLevel& level : levels_) texture.emplace_back(std::size_t{level.columns()} * level.rows());
    }
  }

  Result<std::vector<std::vector<TileList>>> run() {
    for (std::size_t texture = 0; texture < kFullImagesAtOnce; ++texture) start_next_decode();
    pool_.wait();
    for (auto& error : errors_)
      if (error) return std::unexpected(std::move(*error));
    return std::move(tiles_);
  }

 private:
  // Each decoded image waits whole until its level is cut, so the decodes run ahead of the tiles
  // only so far: the next one starts when a full-size image is gone.
  void start_next_decode() {
    const std::size_t next = next_decode_.fetch_add(1, std::memory_order_relaxed);
    if (next >= decode_order_.size()) return;
    const std::size_t texture = decode_order_[next];
    pool_.run(work_order(texture, 0, false, 0), [this, texture] { decode(texture); });
  }

  void decode(std::size_t texture) {
    // One thread never opens a texture after one that failed; those before it may fail first.
    std::optional<image::Image> decoded;
    if (texture <= first_failure_.load(std::memory_order_relaxed)) {
      auto made = decode_texture(width_, height_, textures_[texture].path, levels_);
      if (made)
        decoded = std::move(*made);
      else
        fail(texture, std::move(made.error()));
    }
    if (!decoded || levels_.empty() || failed()) return start_next_decode();
    const auto gone = [this](const image::Image* image) {
      delete image;
      start_next_decode();
    };
    start_level(texture, 0, std::shared_ptr<const image::Image>(new image::Image(std::move(*decoded)), gone));
  }

  void start_level(std::size_t texture, std::size_t level, std::shared_ptr<const image::Image> image) {
    if (level + 1 < levels_.size()) {
      pool_.run(work_order(texture, level, false, 0), [this, texture, level, image] {
        if (failed()) return;
        start_level(texture, level + 1, std::make_shared<const image::Image>(image::halve_triangle(*image)));
      });
    }
    const std::uint32_t columns = levels_[level].columns();
    TileList& tiles = tiles_[texture][level];
    for (std::uint32_t index = 0; index < tiles.size(); ++index) {
      pool_.run(work_order(texture, level, true, index), [this, texture, image, columns, index, &tiles] {
        if (failed()) return;
        tiles[index] = make_tile(*image, index % columns, index / columns, textures_[texture].use_bc7);
        progress_.tile_made(texture);
      });
    }
  }

  // Once the import is bound to fail, no tile or level is made any more: it would be thrown away.
  bool failed() const { return first_failure_.load(std::memory_order_relaxed) != kNone; }

  void fail(std::size_t texture, Error error) {
    errors_[texture] = std::move(error);
    std::size_t first = first_failure_.load(std::memory_order_relaxed);
    while (texture < first && !first_failure_.compare_exchange_weak(first, texture, std::memory_order_relaxed)) {
    }
  }

  const std::uint32_t width_;
  const std::uint32_t height_;
  const std::vector<TextureImport> textures_;
  const std::vector<TextureLevel> levels_;
  ImportProgress progress_;
  parallel::Pool& pool_;
  std::vector<std::vector<TileList>> tiles_;  // per texture and level, every tile's place made up front
  std::vector<std::optional<Error>> errors_;  // per texture
  // Three of the four slots' images decode at once, the fourth once the first is cut: four would
  // hold one whole image more while the first slot is cut, which brings the peak close to twice
  // that of one thread, for little time once the BC7 textures decode first.
  static constexpr std::size_t kFullImagesAtOnce = 3;
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> first_failure_{kNone};  // the first texture in order known to fail
  const std::vector<std::size_t> decode_order_;    // textures, in the order they start to decode
  std::atomic<std::size_t> next_decode_{0};
};

}  // namespace

std::vector<TextureLevel> texture_levels(std::uint32_t width, std::uint32_t height) {
  std::vector<TextureLevel> levels;
  if (width < TILE_CONTENT_SIZE || height < TILE_CONTENT_SIZE) return levels;
  for (;;) {
    levels.push_back({width, height});
    if (width < 2 * TILE_CONTENT_SIZE || height < 2 * TILE_CONTENT_SIZE) return levels;
    width /= 2;
    height /= 2;
  }
}

std::uint32_t tile_count(const std::vector<TextureLevel>& levels) {
  std::uint32_t tiles = 0;
  for (const TextureLevel& level : levels) tiles += level.columns() * level.rows();
  return tiles;
}

Result<std::vector<std::vector<TileList>>> import_textures(std::uint32_t width, std::uint32_t height,
                                                           std::vector<TextureImport> textures,
                                                           std::uint32_t remaining_work, ProgressFn progress,
                                                           parallel::Pool& pool) {
  return TextureImports(width, height, std::move(textures), remaining_work, std::move(progress), pool).run();
}

Result<std::vector<TileList>> import_texture(std::uint32_t width, std::uint32_t height, std::filesystem::path path,
                                             bool use_bc7, std::uint32_t remaining_work, ProgressFn progress) {
  parallel::Pool calling_thread(1);
  auto imported =
      import_textures(width, height, {{std::move(path), use_bc7}}, remaining_work, std::move(progress), calling_thread);
  if (!imported) return std::unexpected(std::move(imported.error()));
  return std::move(imported->front());
}

}  // namespace tarvo
