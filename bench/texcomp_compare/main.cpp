// One run, one thread, one table: RGB (and for BC3 alpha) PSNR after decoding with our own block
// decoders, and encoding speed, for our BC3 against stb_dxt and libsquish, and for our BC7 at the
// import's settings against the reference BC7 encoder's quality levels.
//
// Usage: texcomp_compare [--images N] [--format bc3|bc7] [--package NAME] [--rounds R]
//   defaults: every image of the package, both formats, the tuning package, 3 rounds. Each
//   encoder's time for an image is the best of its rounds; rounds go image by image, every
//   encoder in turn, so that the load of a shared machine falls on all alike.

#include <squish.h>
#include <stb_dxt.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "art_corpus.hpp"
#include "corpus.hpp"
#include "reference_bc7.hpp"
#include "tarvo/texcomp.hpp"
#include "tarvo/texcomp_simd.hpp"

namespace {

using namespace tarvo::texcomp;

enum class Format { kBc3, kBc7 };

struct Row {
  std::string name;
  double seconds = 0;
  double squared_rgb = 0;
  double squared_alpha = 0;
  double texels = 0;
  bool ok = true;
};

double psnr(double squared, double samples) {
  if (squared == 0) return 99.99;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

size_t block_count(const CorpusImage& image) { return static_cast<size_t>(image.width / 4) * (image.height / 4); }

// Decodes with our own decoders and adds the squared error against the source.
void add_error(const CorpusImage& image, const std::vector<uint8_t>& blocks, Format format, Row& row) {
  const int blocks_x = image.width / 4;
  uint8_t decoded[64];
  for (size_t b = 0; b < block_count(image); ++b) {
    if (format == Format::kBc3)
      decode_bc3_block(&blocks[16 * b], decoded);
    else
      decode_bc7_block(&blocks[16 * b], decoded);
    const int bx = static_cast<int>(b % blocks_x), by = static_cast<int>(b / blocks_x);
    for (int t = 0; t < 16; ++t) {
      const uint8_t* source = &image.rgba[(static_cast<size_t>(by * 4 + t / 4) * image.width + bx * 4 + t % 4) * 4];
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(decoded[4 * t + c]) - source[c];
        row.squared_rgb += d * d;
      }
      const double d = static_cast<double>(decoded[4 * t + 3]) - source[3];
      row.squared_alpha += d * d;
    }
  }
  row.texels += static_cast<double>(image.width) * image.height;
}

// One encoder of the table: it encodes one corpus image (by its index) into blocks and answers
// the seconds it took, or a negative value when it failed.
struct Encoder {
  std::string name;
  Format format;
  std::function<double(size_t image, std::vector<uint8_t>& blocks)> run;
};

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor time of this thread, as the reference reports its own, so that the load of a shared
// machine does not count.
template <class Encode>
double timed(Encode&& encode) {
  const double start = thread_seconds();
  encode();
  return thread_seconds() - start;
}

BlockSurface surface_of(const CorpusImage& image) {
  return {image.rgba.data(), image.width, image.height, image.width * 4};
}

// A peer that encodes one 4x4 block of RGBA at a time.
Encoder per_block(const std::string& name, const std::vector<CorpusImage>& corpus,
                  std::function<void(const uint8_t* texels, uint8_t* out)> encode) {
  return {name, Format::kBc3, [&corpus, encode](size_t i, std::vector<uint8_t>& blocks) {
            const CorpusImage& image = corpus[i];
            return timed([&] {
              uint8_t texels[64];
              uint8_t* out = blocks.data();
              for (int by = 0; by < image.height / 4; ++by) {
                for (int bx = 0; bx < image.width / 4; ++bx) {
                  for (int y = 0; y < 4; ++y) {
                    std::memcpy(texels + 16 * y,
                                &image.rgba[(static_cast<size_t>(by * 4 + y) * image.width + bx * 4) * 4], 16);
                  }
                  encode(texels, out);
                  out += 16;
                }
              }
            });
          }};
}

// Our BC7 at the import's settings sees colour only, so the reference gets the same image as an
// opaque PNG. Returns no encoders when the reference is unavailable.
std::vector<Encoder> reference_encoders(const std::vector<CorpusImage>& corpus) {
  const std::string work = TEXCOMP_COMPARE_WORK_DIR;
  const std::string binary = reference_bc7_binary(work);
  if (binary.empty()) {
    std::fprintf(stderr, "reference BC7 encoder unavailable; its rows are left out\n");
    return {};
  }
  // Named by process, so that two runs at once do not read each other's files.
  const std::string run_id = std::to_string(getpid());
  auto png_of = [work, run_id](size_t i) { return work + "/image_" + run_id + "_" + std::to_string(i) + ".png"; };
  const std::string output = work + "/out_" + run_id + ".dds";
  for (size_t i = 0; i < corpus.size(); ++i)
    write_rgb_png(png_of(i), corpus[i].rgba.data(), corpus[i].width, corpus[i].height);
  std::vector<Encoder> encoders;
  for (int level = 0; level <= 6; ++level) {
    encoders.push_back({"reference bc7 -u" + std::to_string(level), Format::kBc7,
                        [binary, png_of, output, level](size_t i, std::vector<uint8_t>& blocks) {
                          ReferenceRun run = run_reference_bc7(binary, png_of(i), output, level);
                          if (!run.ok || run.blocks.size() < blocks.size()) return -1.0;
                          std::memcpy(blocks.data(), run.blocks.data(), blocks.size());
                          return run.seconds;
                        }});
  }
  return encoders;
}

void remove_reference_files() {
  const std::string mine = "_" + std::to_string(getpid());
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(TEXCOMP_COMPARE_WORK_DIR, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("image" + mine + "_", 0) == 0 || name == "out" + mine + ".dds")
      std::filesystem::remove(entry.path(), ignored);
  }
}

// Image by image, every encoder in turn, each image `rounds` times; the best time of an image counts.
std::vector<Row> measure(const std::vector<CorpusImage>& corpus, const std::vector<Encoder>& encoders, int rounds) {
  std::vector<Row> rows;
  for (const Encoder& encoder : encoders) rows.push_back(Row{encoder.name});
  std::vector<uint8_t> blocks;
  std::vector<double> best(encoders.size());
  for (size_t i = 0; i < corpus.size(); ++i) {
    std::fill(best.begin(), best.end(), -1.0);
    for (int round = 0; round < rounds; ++round) {
      for (size_t e = 0; e < encoders.size(); ++e) {
        if (!rows[e].ok) continue;
        blocks.assign(block_count(corpus[i]) * 16, 0);
        const double seconds = encoders[e].run(i, blocks);
        rows[e].ok = seconds >= 0;
        if (best[e] < 0 || seconds < best[e]) best[e] = seconds;
        if (round == 0) add_error(corpus[i], blocks, encoders[e].format, rows[e]);
      }
    }
    for (size_t e = 0; e < encoders.size(); ++e) rows[e].seconds += best[e];
  }
  return rows;
}

void print_rows(const char* title, const std::vector<Row>& rows, const Row& base, bool with_alpha) {
  std::printf("\n%s\n", title);
  std::printf("| encoder | RGB PSNR dB |%s Mpix/s | speed vs %s |\n", with_alpha ? " alpha PSNR dB |" : "",
              base.name.c_str());
  std::printf("|---|---|%s---|---|\n", with_alpha ? "---|" : "");
  const double base_speed = base.texels / base.seconds;
  for (const Row& row : rows) {
    if (!row.ok) {
      std::printf("| %s | failed |%s | |\n", row.name.c_str(), with_alpha ? " |" : "");
      continue;
    }
    const double speed = row.texels / row.seconds;
    std::printf("| %s | %.2f |", row.name.c_str(), psnr(row.squared_rgb, row.texels * 3));
    if (with_alpha) std::printf(" %.2f |", psnr(row.squared_alpha, row.texels));
    std::printf(" %.2f | %.2fx |\n", speed / 1e6, speed / base_speed);
  }
}

// Our rows first (one per instruction-set path, the widest last), then the peers.
std::vector<Row> bc3_rows(const std::vector<CorpusImage>& corpus, int rounds) {
  std::vector<Encoder> encoders;
  for (SimdPath path : kSimdPaths) {
    if (!simd_path_supported(path)) continue;
    encoders.push_back({std::string("tarvo bc3 (") + simd_path_name(path) + ")", Format::kBc3,
                        [&corpus, path](size_t i, std::vector<uint8_t>& blocks) {
                          return timed([&] { compress_bc3_blocks_on(path, surface_of(corpus[i]), blocks.data()); });
                        }});
  }
  encoders.push_back(per_block("stb_dxt normal", corpus, [](const uint8_t* t, uint8_t* out) {
    stb_compress_dxt_block(out, t, 1, STB_DXT_NORMAL);
  }));
  encoders.push_back(per_block("stb_dxt high quality", corpus, [](const uint8_t* t, uint8_t* out) {
    stb_compress_dxt_block(out, t, 1, STB_DXT_HIGHQUAL);
  }));
  encoders.push_back(per_block("squish range fit", corpus, [](const uint8_t* t, uint8_t* out) {
    squish::Compress(t, out, squish::kDxt5 | squish::kColourRangeFit);
  }));
  encoders.push_back(per_block("squish cluster fit", corpus, [](const uint8_t* t, uint8_t* out) {
    squish::Compress(t, out, squish::kDxt5 | squish::kColourClusterFit);
  }));
  return measure(corpus, encoders, rounds);
}

std::vector<Row> bc7_rows(const std::vector<CorpusImage>& corpus, int rounds) {
  std::vector<Encoder> encoders;
  for (SimdPath path : kSimdPaths) {
    if (!simd_path_supported(path)) continue;
    encoders.push_back({std::string("tarvo bc7 import settings (") + simd_path_name(path) + ")", Format::kBc7,
                        [&corpus, path](size_t i, std::vector<uint8_t>& blocks) {
                          return timed([&] {
                            compress_bc7_blocks_on(path, surface_of(corpus[i]), blocks.data(),
                                                   kOpaqueImportBc7Settings);
                          });
                        }});
  }
  for (Encoder& encoder : reference_encoders(corpus)) encoders.push_back(std::move(encoder));
  std::vector<Row> rows = measure(corpus, encoders, rounds);
  remove_reference_files();
  return rows;
}

const Row& widest_of_ours(const std::vector<Row>& rows) {
  size_t last = 0;
  while (last + 1 < rows.size() && rows[last + 1].name.rfind("tarvo", 0) == 0) ++last;
  return rows[last];
}

double rgb_psnr(const Row& row) { return psnr(row.squared_rgb, row.texels * 3); }
double speed(const Row& row) { return row.texels / row.seconds; }

// The peers (rows not ours) that are both faster and better in RGB than ours: none when ours is
// on the front.
void print_front(const char* format, const std::vector<Row>& rows, const Row& ours) {
  std::printf("%s front: peers both faster and better in RGB than %s:", format, ours.name.c_str());
  int dominating = 0;
  for (const Row& row : rows) {
    if (row.ok && row.name.rfind("tarvo", 0) != 0 && speed(row) > speed(ours) && rgb_psnr(row) > rgb_psnr(ours)) {
      std::printf(" %s", row.name.c_str());
      ++dominating;
    }
  }
  std::printf("%s\n", dominating ? "" : " none");
}

struct Options {
  size_t max_images = SIZE_MAX;
  std::string format;  // empty: both
  std::string package{tarvo::bench::kArtPackage};
  int rounds = 3;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--images")
      options.max_images = std::strtoul(value.c_str(), nullptr, 10);
    else if (name == "--format" && (value == "bc3" || value == "bc7"))
      options.format = value;
    else if (name == "--package")
      options.package = value;
    else if (name == "--rounds" && std::atoi(value.c_str()) > 0)
      options.rounds = std::atoi(value.c_str());
    else
      return false;
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: texcomp_compare [--images N] [--format bc3|bc7] [--package NAME] [--rounds R]\n");
    return 2;
  }
  const std::vector<CorpusImage> corpus = load_corpus(options.package, options.max_images);
  if (corpus.empty()) {
    std::fprintf(stderr, "no corpus images\n");
    return 1;
  }
  double texels = 0;
  for (const CorpusImage& image : corpus) texels += static_cast<double>(image.width) * image.height;
  std::printf(
      "corpus: %zu images of at least 480x480 from %s, %.1f Mpix; single thread, best of %d rounds; widest SIMD "
      "path: %s\n",
      corpus.size(), options.package.c_str(), texels / 1e6, options.rounds, simd_path_name(widest_simd_path()));

  if (options.format != "bc7") {
    const std::vector<Row> rows = bc3_rows(corpus, options.rounds);
    const Row& ours = widest_of_ours(rows);
    const Row& cluster = rows.back();
    print_rows("BC3", rows, cluster, true);
    std::printf("\nBC3 bars: RGB PSNR %+.2f dB against squish cluster fit (bar -0.05 dB), %.1fx its speed (bar 10x)\n",
                rgb_psnr(ours) - rgb_psnr(cluster), speed(ours) / speed(cluster));
    print_front("BC3", rows, ours);
  }
  if (options.format != "bc3") {
    const std::vector<Row> rows = bc7_rows(corpus, options.rounds);
    const Row& ours = widest_of_ours(rows);
    print_rows("BC7, opaque (colour only)", rows, ours, false);
    std::printf("\nBC7 bars: RGB PSNR %.2f dB (bar 40 dB)\n", rgb_psnr(ours));
    print_front("BC7", rows, ours);
  }
  return 0;
}
