// The encoded entry map that follows the project file's header. Integers take the shortest of four
// forms (one byte up to 250; 0xFB, 0xFC or 0xFD followed by 2, 4 or 8 little-endian bytes).
#pragma once

#include <expected>
#include <string>
#include <tarvo/fs.hpp>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/records.hpp>
#include <vector>

namespace tarvo {

enum class DecodeFault {
  unexpected_end,   // the data ends inside a value
  refused_integer,  // a first byte of 0xFE or 0xFF, or 0xFD in a 32-bit field
  refused_bool,     // a bool byte other than 0 or 1
  invalid_utf8,     // a name that is not valid UTF-8
  read_failed,      // the source itself failed
};

struct DecodeError {
  DecodeFault fault;
  std::string detail;  // what was refused, or the source's failure
  std::string description() const;
};

struct EncodeError {
  std::error_code write_error;
  std::string description() const;
};

// Writes the body piece by piece straight to `out`. Bytes written before a failure stay written.
std::expected<void, EncodeError> encode_entries(const FerrowMegaEntries& entries, fs::Writer& out);

// Reads a body from `in`, which stands at its first byte; bytes after the map are left unread.
// A name listed twice keeps its later entry. Counts are never trusted for reservations: memory
// grows only with what was actually read.
std::expected<FerrowMegaEntries, DecodeError> decode_entries(fs::Reader& in);
std::expected<std::vector<FerrowMegaEntryOffset>, DecodeError> decode_offsets(fs::Reader& in);

// Kind out of memory, wrapping the encoder's error.
Error encode_error_to_io(const EncodeError& error);
// Kind invalid data, wrapping the decoder's error.
Error decode_error_to_io(const DecodeError& error);

}  // namespace tarvo
