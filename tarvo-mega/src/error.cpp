/*
 * Builds Error values that pair a kind with one detail: the error's own text, a wrapped
 * description, an OS code, or nothing. display reads whichever detail is present and falls back to
 * the kind's fixed description. A std::error_code becomes a system error holding its number,
 * except codes of the fs category, which map to a kind and keep their message as text.
 */
#include <cstdio>
#include <cstring>
#include <tarvo/fs.hpp>
#include <tarvo/mega/error.hpp>

namespace tarvo {

Error Error::with_text(ErrorKind kind, std::string text) { return Error(kind, Text{std::move(text)}); }

Error Error::wrapping(ErrorKind kind, std::string wrapped_description) {
  return Error(kind, Wrapped{std::move(wrapped_description)});
}

Error Error::of_kind(ErrorKind kind) { return Error(kind, std::monostate{}); }

Error Error::from_os(int code) { return Error(ErrorKind::system, OsCode{code}); }

namespace {

// A value outside the listed enumerators falls through to invalid_input, the same kind
// not_regular_file maps to.
ErrorKind kind_of(fs::Errc error) {
  switch (error) {
    case fs::Errc::unexpected_eof:
      return ErrorKind::unexpected_eof;
    case fs::Errc::write_zero:
      return ErrorKind::write_zero;
    case fs::Errc::not_regular_file:
      return ErrorKind::invalid_input;
  }
  return ErrorKind::invalid_input;
}

}  // namespace

// Starts as a system error with the raw value. For an fs-category code the whole object is
// replaced by a text error, so os_code then returns 0.
Error::Error(std::error_code error) : kind_(ErrorKind::system), detail_(OsCode{error.value()}) {
  if (error.category() == fs::fs_category()) {
    *this = with_text(kind_of(static_cast<fs::Errc>(error.value())), error.message());
  }
}

// Only an OsCode detail carries a number; text, wrapped and empty details all give 0.
int Error::os_code() const noexcept {
  if (auto* os = std::get_if<OsCode>(&detail_)) return os->code;
  return 0;
}

// An empty detail from of_kind falls back to the kind's description, so of_kind(ErrorKind::busy)
// displays "resource busy".
std::string Error::display() const {
  if (auto* text = std::get_if<Text>(&detail_)) return text->text;
  if (auto* wrapped = std::get_if<Wrapped>(&detail_)) return wrapped->description;
  if (auto* os = std::get_if<OsCode>(&detail_)) return fs::describe(fs::os_error(os->code));
  return describe(kind_);
}

// "unknown error" covers values outside the enumerators, such as an integer cast to ErrorKind.
const char* describe(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::invalid_input:
      return "invalid input parameter";
    case ErrorKind::invalid_data:
      return "invalid data";
    case ErrorKind::out_of_memory:
      return "out of memory";
    case ErrorKind::unexpected_eof:
      return "unexpected end of file";
    case ErrorKind::write_zero:
      return "write zero";
    case ErrorKind::busy:
      return "resource busy";
    case ErrorKind::system:
      return "operating system error";
  }
  return "unknown error";
}

}  // namespace tarvo
