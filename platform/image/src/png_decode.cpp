// PNG decoding with spng. Everything spng reserves goes through a counting allocator that shares
// one budget with the decoded image, so no header, chunk or stream can make the decode reserve more
// than the limit; the image and chunk limits of spng stop the obvious cases before any allocation.
#include "png_decode.hpp"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace tarvo::image {
namespace {

struct Budget {
  std::size_t left;
};

// spng's allocator hooks take no user pointer; a decode runs wholly on its caller's thread.
thread_local Budget* t_budget = nullptr;

// Each block starts with its size, padded to keep spng's data aligned like malloc's.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* budget_malloc(std::size_t size) {
  if (size > t_budget->left || size > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  t_budget->left -= size;
  return block + kHeader;
}

std::size_t block_size(void* data) {
  std::size_t size;
  std::memcpy(&size, static_cast<unsigned char*>(data) - kHeader, sizeof size);
  return size;
}

void budget_free(void* data) {
  if (!data) return;
  t_budget->left += block_size(data);
  std::free(static_cast<unsigned char*>(data) - kHeader);
}

void* budget_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* data = budget_malloc(count * size);
  if (data) std::memset(data, 0, count * size);
  return data;
}

void* budget_realloc(void* data, std::size_t size) {
  if (!data) return budget_malloc(size);
  const std::size_t old_size = block_size(data);
  if (size > old_size && size - old_size > t_budget->left) return nullptr;
  if (size > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(data) - kHeader, size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  t_budget->left = t_budget->left + old_size - size;
  return block + kHeader;
}

// Ancillary chunks are read whole; they may take an eighth of the budget (64 MiB of the default),
// far more than any a texture carries.
constexpr std::size_t kChunkShare = 8;

// A spng context whose allocations draw on one budget for as long as it lives.
class Decoder {
 public:
  explicit Decoder(Budget& budget) : outer_(t_budget) {
    t_budget = &budget;
    spng_alloc alloc{budget_malloc, budget_realloc, budget_calloc, budget_free};
    ctx_ = spng_ctx_new2(&alloc, 0);
  }
  ~Decoder() {
    spng_ctx_free(ctx_);
    t_budget = outer_;
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  spng_ctx* ctx() const { return ctx_; }

 private:
  Budget* outer_;
  spng_ctx* ctx_;
};

struct StreamState {
  fs::Reader* source;
  std::error_code error{};
};

int read_stream(spng_ctx*, void* user, void* out, std::size_t length) {
  auto* state = static_cast<StreamState*>(user);
  const auto read = state->source->read_exact({static_cast<std::byte*>(out), length});
  if (read) return 0;
  if (read.error() == fs::Errc::unexpected_eof) return SPNG_IO_EOF;
  state->error = read.error();
  return SPNG_IO_ERROR;
}

Error memory_limit_error() { return {ErrorKind::memory_limit, "Memory limit exceeded"}; }

Error spng_error(int rc, const StreamState& stream) {
  if (rc == SPNG_IO_ERROR && stream.error) return io_error(stream.error);
  if (rc == SPNG_EMEM || rc == SPNG_ECHUNK_LIMITS || rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT)
    return memory_limit_error();
  return {ErrorKind::decoding, std::string("Format error decoding PNG: ") + spng_strerror(rc)};
}

// The output layout spng is asked for: the file's own where spng can give it, else the nearest
// layout that holds the expanded palette, the transparency as alpha or the widened samples.
struct Layout {
  int format;
  int channels;
  int bit_depth;
};

Layout layout_for(const spng_ihdr& ihdr, bool has_trns) {
  const bool wide = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_INDEXED:
      return has_trns ? Layout{SPNG_FMT_RGBA8, 4, 8} : Layout{SPNG_FMT_RGB8, 3, 8};
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (has_trns) return wide ? Layout{SPNG_FMT_GA16, 2, 16} : Layout{SPNG_FMT_GA8, 2, 8};
      return wide ? Layout{SPNG_FMT_PNG, 1, 16} : Layout{SPNG_FMT_G8, 1, 8};
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (has_trns) return wide ? Layout{SPNG_FMT_RGBA16, 4, 16} : Layout{SPNG_FMT_RGBA8, 4, 8};
      return {SPNG_FMT_PNG, 3, wide ? 16 : 8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return {SPNG_FMT_PNG, 2, wide ? 16 : 8};
    default:
      return {SPNG_FMT_PNG, 4, wide ? 16 : 8};
  }
}

}  // namespace

Error io_error(std::error_code error) { return {ErrorKind::io, fs::describe(error), error}; }

std::expected<Image, Error> decode_png_from(fs::Reader& source, std::size_t memory_limit) {
  Budget budget{memory_limit};
  Decoder decoder(budget);
  spng_ctx* ctx = decoder.ctx();
  if (!ctx) return std::unexpected(memory_limit_error());

  StreamState stream{&source};
  // Every texel takes at least one byte, so no side beyond the limit can fit.
  const auto side_limit =
      static_cast<std::uint32_t>(std::min<std::size_t>(memory_limit, std::numeric_limits<std::int32_t>::max()));
  int rc = spng_set_image_limits(ctx, side_limit, side_limit);
  if (rc == 0) rc = spng_set_chunk_limits(ctx, memory_limit / kChunkShare, memory_limit / kChunkShare);
  if (rc == 0) rc = spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  if (rc == 0) rc = spng_set_png_stream(ctx, read_stream, &stream);
  if (rc != 0) return std::unexpected(spng_error(rc, stream));

  spng_ihdr ihdr{};
  if ((rc = spng_get_ihdr(ctx, &ihdr)) != 0) return std::unexpected(spng_error(rc, stream));
  // Refuse an image that cannot fit even without transparency before reading any further chunk.
  std::size_t size = 0;
  if ((rc = spng_decoded_image_size(ctx, layout_for(ihdr, false).format, &size)) != 0)
    return std::unexpected(spng_error(rc, stream));
  if (size > budget.left) return std::unexpected(memory_limit_error());
  spng_trns trns{};
  rc = spng_get_trns(ctx, &trns);
  if (rc != 0 && rc != SPNG_ECHUNKAVAIL) return std::unexpected(spng_error(rc, stream));
  const bool has_trns = rc == 0;
  const Layout layout = layout_for(ihdr, has_trns);

  if ((rc = spng_decoded_image_size(ctx, layout.format, &size)) != 0) return std::unexpected(spng_error(rc, stream));
  if (size > budget.left) return std::unexpected(memory_limit_error());
  budget.left -= size;
  std::optional<Image> image =
      Image::allocate_for_overwrite(ihdr.width, ihdr.height, layout.channels, layout.bit_depth);
  if (!image) return std::unexpected(memory_limit_error());

  void* out = layout.bit_depth == 16 ? static_cast<void*>(image->samples16().data())
                                     : static_cast<void*>(image->samples8().data());
  rc = spng_decode_image(ctx, out, size, layout.format, has_trns ? SPNG_DECODE_TRNS : 0);
  // The rest of the file up to its end chunk, so that a checksum or a cut there is not missed.
  if (rc == 0) rc = spng_decode_chunks(ctx);
  if (rc != 0) return std::unexpected(spng_error(rc, stream));
  return std::move(*image);
}

}  // namespace tarvo::image
