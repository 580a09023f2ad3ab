// The error value of the project store and of the bake: a kind with a text of its own, a wrapped
// error of another component, the kind alone, or the operating system's code.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace tarvo {

enum class ErrorKind {
  invalid_input,
  invalid_data,
  out_of_memory,
  unexpected_eof,
  write_zero,
  busy,    // another writer holds what was asked for
  system,  // the kind of every error that carries an OS code
};

class Error {
 public:
  // A kind with its own short text ("magic").
  static Error with_text(ErrorKind kind, std::string text);
  // A kind that wraps another component's error, shown by that error's own description.
  static Error wrapping(ErrorKind kind, std::string wrapped_description);
  // A kind alone, shown by the kind's standard description ("out of memory").
  static Error of_kind(ErrorKind kind);
  static Error from_os(int code);

  // Takes over a file error: OS codes stay OS codes; an early end of file or a write that
  // accepts nothing become their kinds with their texts.
  Error(std::error_code error);  // NOLINT: converting on purpose, so `fs` results pass through

  ErrorKind kind() const noexcept { return kind_; }
  bool is_wrapped() const noexcept { return std::holds_alternative<Wrapped>(detail_); }
  // The OS code of a system error, 0 otherwise.
  int os_code() const noexcept;

  // What the editor appends to its failure sentences.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Wrapped {
    std::string description;
    friend bool operator==(const Wrapped&, const Wrapped&) = default;
  };
  struct OsCode {
    int code;
    friend bool operator==(const OsCode&, const OsCode&) = default;
  };

  Error(ErrorKind kind, std::variant<std::monostate, Text, Wrapped, OsCode> detail)
      : kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind_;
  std::variant<std::monostate, Text, Wrapped, OsCode> detail_;
};

// The standard description of a kind ("invalid input parameter").
const char* describe(ErrorKind kind) noexcept;

template <class T>
using Result = std::expected<T, Error>;

}  // namespace tarvo
