// An open project: its index in memory and the two files it owns while it is open. An open project
// is its files' one writer: it holds the lock on its data file, and a second open or create of the
// same project, in this process or another, fails with the error "project is already open".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tarvo/fs.hpp>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/progress.hpp>
#include <tarvo/mega/records.hpp>
#include <tarvo/mega/tiles.hpp>

namespace tarvo::parallel {
class Pool;
}

namespace tarvo {

class FerrowMegaX {
 public:
  FerrowMegaEntries entries;
  std::filesystem::path project_path;  // the project file; the data file's path derives from it
  fs::File project_file;
  fs::File data_file;  // tiles are appended through it, and it holds the lock; reads open the file anew

  // A new, empty project over the chosen path: both files created or truncated, and the project
  // file written with the header and an empty map, so that it opens again before its first bake.
  static Result<FerrowMegaX> create(const std::filesystem::path& chosen);
  // Finishes a defrag's swap that a crash interrupted before it reads the project.
  static Result<FerrowMegaX> open(const std::filesystem::path& chosen);

  // Flushes the data file, then replaces the project file with the header and the entries. The
  // new contents go to a file beside the project file and are moved over it in one step, so a
  // save that fails part-way leaves the previous project file as it was.
  Result<void> save();

  // Stores one tile rectangle: appends each tile (compressed when asked) to the data file at the
  // next multiple of 16, records where it lies, then saves. A record with the same
  // (tile_source, tile_x, tile_y) under `name` is refilled in place. With a pool the tiles are
  // compressed on its workers; what is written, and the first error, stay those of one thread.
  Result<void> write_entry(std::string name, std::uint32_t tile_source, std::uint32_t tile_x, std::uint32_t tile_y,
                           std::uint32_t tile_width, std::uint32_t tile_height, bool compressed, TileList diffuse,
                           TileList specular, TileList lightmap, TileList colormask, ProgressFn progress = {},
                           parallel::Pool* pool = nullptr);

  // Rewrites the project so that its data file holds only the tiles its records refer to, through
  // a temporary project "defrag-tmp.zvt" beside it, and opens the result. The project passed in
  // is gone when this returns, whatever the outcome. One defrag at a time uses a folder's
  // temporary project; a failed defrag removes it, and a kill at any moment leaves the project
  // openable with its records before or after the defrag.
  static Result<FerrowMegaX> defrag(FerrowMegaX project, ProgressFn progress);

 private:
  struct SaveFailure {
    Error error;
    bool file_replaced;  // the new project file was already in place
  };
  std::expected<void, SaveFailure> save_project_file();

  // Reads the project file into a project that holds `data_file`, the data file's locked handle.
  static Result<FerrowMegaX> load(const std::filesystem::path& project_path, fs::File data_file);
};

}  // namespace tarvo
