// Every path the system opens refuses what is not a regular file, at once: opening a FIFO waits
// for a writer that never comes, and the zero device never ends. Each case below would hang or
// read without end if it got as far as reading.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

#include "mega.hpp"
#include "temp_dir.hpp"
#include "vmtr.hpp"

namespace tarvo {
namespace {

using test::TempDir;
using test::write_file;

enum class Special { fifo, directory, device, link_to_fifo, link_to_directory, link_to_device };

// Puts a special file of the kind at `path`; false when the machine does not allow it (a device
// node needs the right to make one).
bool make_special(const std::filesystem::path& path, Special kind) {
  auto beside = [&](const char* suffix) {
    std::filesystem::path target = path;
    target += suffix;
    return target;
  };
  switch (kind) {
    case Special::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Special::directory:
      return std::filesystem::create_directory(path);
    case Special::device:
      return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // the zero device
    case Special::link_to_fifo:
      if (::mkfifo(beside(".fifo").c_str(), 0600) != 0) return false;
      std::filesystem::create_symlink(beside(".fifo"), path);
      return true;
    case Special::link_to_directory:
      std::filesystem::create_directory(beside(".dir"));
      std::filesystem::create_symlink(beside(".dir"), path);
      return true;
    case Special::link_to_device:
      std::filesystem::create_symlink("/dev/zero", path);
      return true;
  }
  return false;
}

const std::string VALID_EMPTY_PROJECT("ZVT \x01\0\0\0\0\0\0\0\0\0\0\0\0", 17);

// One place where the system opens a file: it sets the folder up around the special file and
// answers the error the system gives, or nothing when the call wrongly succeeded.
struct Place {
  const char* name;
  const char* special_file;  // inside the folder
  std::function<std::optional<std::string>(const TempDir&)> run;
};

std::optional<std::string> failure_of(const Result<FerrowMegaX>& result) {
  if (result) return std::nullopt;
  return result.error().display();
}

const Place PLACES[] = {
    {"project file when opening", "p.zvt",
     [](const TempDir& dir) {
       write_file(dir / "p.zvtd", "");
       return failure_of(FerrowMegaX::open(dir / "p"));
     }},
    {"data file when opening", "p.zvtd",
     [](const TempDir& dir) {
       write_file(dir / "p.zvt", VALID_EMPTY_PROJECT);
       return failure_of(FerrowMegaX::open(dir / "p"));
     }},
    {"project file when creating", "p.zvt",
     [](const TempDir& dir) { return failure_of(FerrowMegaX::create(dir / "p")); }},
    {"data file when creating", "p.zvtd",
     [](const TempDir& dir) { return failure_of(FerrowMegaX::create(dir / "p")); }},
    {"data file when reading a tile", "p.zvtd",
     [](const TempDir& dir) -> std::optional<std::string> {
       auto tile = read_tile({std::make_shared<const std::filesystem::path>(dir / "p.zvt"), 0, 16, false});
       if (tile) return std::nullopt;
       return tile.error().display();
     }},
    {"texture", "t.png",
     [](const TempDir& dir) -> std::optional<std::string> {
       auto tiles = import_texture(120, 120, dir / "t.png", false, 1, {});
       if (tiles) return std::nullopt;
       return tiles.error().display();
     }},
    {"catalogue file", "virtualtextures/c.vmtr",
     [](const TempDir& dir) -> std::optional<std::string> {
       write_file(dir / "DOOMx64vk.exe", "");
       auto loaded = load_vmtrs(dir / "DOOMx64vk.exe");
       if (loaded) return std::nullopt;
       // The catalogue's failure has one fixed text; that it comes at all is what counts.
       return loaded.error() == VmtrLoadError::catalogue_unreadable ? "not a regular file" : "other failure";
     }},
};

TEST(SpecialFiles, AreRefusedAtEveryPathTheSystemOpens) {
  const std::pair<Special, const char*> kinds[] = {
      {Special::fifo, "FIFO"},
      {Special::directory, "directory"},
      {Special::device, "device"},
      {Special::link_to_fifo, "link to a FIFO"},
      {Special::link_to_directory, "link to a directory"},
      {Special::link_to_device, "link to the zero device"},
  };
  for (const auto& [kind, kind_name] : kinds) {
    for (const Place& place : PLACES) {
      SCOPED_TRACE(std::string(kind_name) + " as the " + place.name);
      TempDir dir;
      std::filesystem::create_directory(dir / "virtualtextures");
      if (!make_special(dir / place.special_file, kind)) {
        ASSERT_EQ(kind, Special::device) << "only a device node may be beyond this machine's rights";
        break;
      }
      EXPECT_EQ(place.run(dir), "not a regular file");
    }
  }
}

}  // namespace
}  // namespace tarvo
