#include <array>
#include <cstring>
#include <tarvo/fs_buffer.hpp>
#include <tarvo/mega/body.hpp>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/project.hpp>

#include "project_lock.hpp"
#include "swap.hpp"

namespace tarvo {
namespace {

constexpr std::size_t HEADER_BYTES = 16;
constexpr std::array<std::byte, 4> MAGIC{std::byte{'Z'}, std::byte{'V'}, std::byte{'T'}, std::byte{' '}};
constexpr std::uint32_t VERSION = 1;

std::array<std::byte, HEADER_BYTES> header() {
  std::array<std::byte, HEADER_BYTES> bytes{};
  std::memcpy(bytes.data(), MAGIC.data(), MAGIC.size());
  bytes[4] = std::byte{VERSION};
  return bytes;
}

std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

Result<void> write_project_file(fs::File& file, const FerrowMegaEntries& entries) {
  const auto head = header();
  if (auto put = file.write_all(head); !put) return fail(put.error());
  if (auto put = encode_entries(entries, file); !put) return fail(encode_error_to_io(put.error()));
  if (auto synced = file.sync(); !synced) return fail(synced.error());
  return {};
}

}  // namespace

Result<FerrowMegaX> FerrowMegaX::create(const std::filesystem::path& chosen) {
  FerrowMegaX project;
  project.project_path = project_file_path(chosen);
  // The lock comes before anything is cut, so a project open elsewhere keeps its files.
  auto data_file = lock_data_file(data_file_path(chosen), {.write = true, .create = true}, PROJECT_IN_USE);
  if (!data_file) return fail(data_file.error());
  if (auto dropped = drop_swap(project.project_path); !dropped) return fail(dropped.error());
  auto project_file = fs::File::create(project.project_path);
  if (!project_file) return fail(project_file.error());
  if (auto cut = data_file->set_length(0); !cut) return fail(cut.error());
  // Written at once, so that a project closed before its first bake opens again.
  if (auto written = write_project_file(*project_file, project.entries); !written)
    return fail(std::move(written.error()));
  project.project_file = std::move(*project_file);
  project.data_file = std::move(*data_file);
  return project;
}

Result<FerrowMegaX> FerrowMegaX::open(const std::filesystem::path& chosen) {
  auto data_file = lock_data_file(data_file_path(chosen), {.read = true, .write = true}, PROJECT_IN_USE);
  if (!data_file) return fail(data_file.error());
  const auto project_path = project_file_path(chosen);
  if (auto settled = settle_swap(project_path, *data_file); !settled) return fail(settled.error());
  return load(project_path, std::move(*data_file));
}

Result<FerrowMegaX> FerrowMegaX::load(const std::filesystem::path& project_path, fs::File data_file) {
  FerrowMegaX project;
  project.project_path = project_path;
  auto reading = fs::File::open_read_write(project.project_path);
  if (!reading) return fail(reading.error());
  fs::BufferedReader in(*reading);

  std::array<std::byte, HEADER_BYTES> head{};
  if (auto got = in.read_exact(head); !got) return fail(got.error());
  if (std::memcmp(head.data(), MAGIC.data(), MAGIC.size()) != 0) {
    return fail(Error::with_text(ErrorKind::invalid_input, "magic"));
  }
  std::uint32_t version = 0;
  for (int i = 7; i >= 4; --i) version = (version << 8) | static_cast<std::uint8_t>(head[i]);
  if (version != VERSION) return fail(Error::with_text(ErrorKind::invalid_input, "version"));

  auto entries = decode_entries(in);
  if (!entries) return fail(decode_error_to_io(entries.error()));

  reading->close();
  auto project_file = fs::File::open_read_write(project.project_path);
  if (!project_file) return fail(project_file.error());
  project.entries = std::move(*entries);
  project.project_file = std::move(*project_file);
  project.data_file = std::move(data_file);
  return project;
}

Result<void> FerrowMegaX::save() {
  if (auto saved = save_project_file(); !saved) return fail(std::move(saved.error().error));
  return {};
}

std::expected<void, FerrowMegaX::SaveFailure> FerrowMegaX::save_project_file() {
  auto failed = [](Error error, bool file_replaced = false) {
    return std::unexpected(SaveFailure{std::move(error), file_replaced});
  };
  if (auto synced = data_file.sync(); !synced) return failed(synced.error());

  // A project file reached through a link is replaced where it lies, so the link keeps working.
  std::error_code unresolved;
  std::filesystem::path target = std::filesystem::canonical(project_path, unresolved);
  if (unresolved) target = project_path;
  const std::filesystem::path beside = saving_path(target);
  auto file = create_private(beside, {.read = true, .write = true});
  if (!file) return failed(file.error());
  if (auto written = write_project_file(*file, entries); !written) {
    file->close();
    (void)remove_private(beside);  // the failure being reported matters more than this one
    return failed(written.error());
  }
  // Windows refuses to replace a file that has a handle open, whatever its sharing, so the old
  // handle goes first; after a failed rename the old file is opened again to keep the project whole.
  project_file.close();
  if (auto moved = fs::rename_replace(beside, target); !moved) {
    file->close();
    (void)remove_private(beside);
    if (auto reopened = fs::File::open_read_write(target)) project_file = std::move(*reopened);
    return failed(moved.error());
  }
  project_file = std::move(*file);
  // The new file is in place, so what is in memory is what the file holds, even if making the
  // rename durable fails.
  if (auto synced = fs::sync_directory(target.parent_path()); !synced) return failed(synced.error(), true);
  return {};
}

}  // namespace tarvo
