// Letting go of a project as its holder does before anyone else may open it, and reading what a
// project file holds without opening the project.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <tarvo/fs_buffer.hpp>
#include <tarvo/mega/body.hpp>
#include <tarvo/mega/project.hpp>

#include "temp_dir.hpp"

namespace tarvo::testing {

// Closes both files, and with them the lock; the entries and the path stay for comparisons.
inline void release(FerrowMegaX& project) {
  project.project_file.close();
  project.data_file.close();
}

inline FerrowMegaEntries saved_entries(const std::filesystem::path& project_file) {
  constexpr std::size_t header_bytes = 16;
  const std::string bytes = test::read_file(project_file);
  EXPECT_GE(bytes.size(), header_bytes);
  if (bytes.size() < header_bytes) return {};
  fs::MemoryReader body(std::as_bytes(std::span(bytes)).subspan(header_bytes));
  auto entries = decode_entries(body);
  EXPECT_TRUE(entries) << entries.error().description();
  return entries ? *entries : FerrowMegaEntries{};
}

}  // namespace tarvo::testing
