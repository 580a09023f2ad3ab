// The run that the fault-injection and two-process tests put through the store: a project with
// raw and compressed records and dead space, then a bake of two levels, a save and a defrag, each
// one call of the store.
#pragma once

#include <filesystem>
#include <optional>
#include <tarvo/mega/project.hpp>
#include <vector>

#include "project_content.hpp"
#include "tile_fixture.hpp"

namespace tarvo::testing {

// Raw tiles are short and compressed ones whole (the codec reads a stream back only to its full
// length): the store takes tiles of any length, and a run that compresses many full tiles hundreds
// of times would spend its time in the codec instead of in the changes under test.
inline Tile raw_tile(std::uint8_t seed) { return make_tile(seed, 1024); }
inline Tile whole_tile(std::uint8_t seed) { return make_tile(seed); }

inline Result<void> write_initial_project(const std::filesystem::path& folder) {
  auto project = FerrowMegaX::create(folder / "p");
  if (!project) return std::unexpected(project.error());
  for (auto written : {
           project->write_entry("a", 1, 0, 0, 240, 240, true, {whole_tile(1)}, {}, {}, {}),
           project->write_entry("a", 1, 1, 0, 120, 120, false, {raw_tile(2), raw_tile(3)}, {}, {}, {}),
           project->write_entry("b", 1, 0, 0, 120, 120, false, {raw_tile(4)}, {raw_tile(5)}, {}, {}),
           project->write_entry("a", 1, 1, 0, 120, 120, false, {raw_tile(6)}, {}, {}, {}),  // dead space
       }) {
    if (!written) return written;
  }
  return {};
}

using StoreCall = Result<void> (*)(FerrowMegaX& project);

inline const StoreCall STORE_CALLS[] = {
    [](FerrowMegaX& p) {  // the bake's first level replaces a record
      return p.write_entry("a", 1, 0, 0, 240, 240, true, {whole_tile(7)}, {}, {}, {});
    },
    [](FerrowMegaX& p) {  // and its second level another
      return p.write_entry("a", 1, 1, 0, 120, 120, false, {raw_tile(8)}, {}, {}, {raw_tile(9)});
    },
    [](FerrowMegaX& p) {  // a save with no tile to write
      return p.write_entry("b", 1, 0, 0, 120, 120, false, {}, {}, {}, {});
    },
    [](FerrowMegaX& p) -> Result<void> {
      auto defragged = FerrowMegaX::defrag(std::move(p), {});
      if (!defragged) return std::unexpected(defragged.error());
      p = std::move(*defragged);
      return {};
    },
};

struct StoreRun {
  std::optional<FerrowMegaX> project;  // as the last call left it; empty when the open failed
  std::optional<Error> failure;
};

// Opens the project in `folder` and makes the calls until one fails; `states`, when given, gets
// the content after each call that succeeds.
inline StoreRun run_store_calls(const std::filesystem::path& folder, std::vector<ProjectContent>* states = nullptr) {
  StoreRun run;
  auto opened = FerrowMegaX::open(folder / "p");
  if (!opened) {
    run.failure = opened.error();
    return run;
  }
  run.project = std::move(*opened);
  for (StoreCall call : STORE_CALLS) {
    if (auto done = call(*run.project); !done) {
      run.failure = done.error();
      return run;
    }
    if (states) states->push_back(content_of(*run.project));
  }
  return run;
}

}  // namespace tarvo::testing
