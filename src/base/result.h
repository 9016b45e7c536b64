// Errors are values. Every operation returns Result<T>; the first failure travels up
// unchanged unless a caller replaces it on purpose. An Error's text is exactly what a user
// may see, so nothing appends context to it on the way up.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zv {

enum class ErrorKind {
  EndOfStream,     // a byte source has no more bytes (a clean end)
  UnexpectedEnd,   // a byte source ended inside something that had to be complete
  Authentication,  // AES-GCM tag did not verify
  WrongKey,        // the password or recovery secret given does not open the vault
  Format,          // malformed input: "bad vault", "bad chunk", ...
  NotFound,        // the path does not exist
  Exists,          // exclusive creation found something at the path
  Busy,            // the entry is held open by another program that does not share it
  System,          // any other error of the operating system, with its own text
  Network,         // the recovery service could not be reached or answered badly
  Refused,         // a rule of the program says no (messages shown to the user)
};

class [[nodiscard]] Error {
 public:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static Error endOfStream() { return {ErrorKind::EndOfStream, "EOF"}; }
  static Error unexpectedEnd() { return {ErrorKind::UnexpectedEnd, "unexpected EOF"}; }
  static Error authentication() { return {ErrorKind::Authentication, "message authentication failed"}; }
  static Error wrongKey() { return {ErrorKind::WrongKey, "the key does not open the vault"}; }
  static Error format(std::string text) { return {ErrorKind::Format, std::move(text)}; }
  static Error system(std::string text) { return {ErrorKind::System, std::move(text)}; }
  static Error refused(std::string text) { return {ErrorKind::Refused, std::move(text)}; }

  ErrorKind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool is(ErrorKind k) const { return kind_ == k; }
  // An error of the file system, in its own words (not a judgement about the data). Every
  // kind is placed here, with no default, so that a new one must be.
  bool isFileSystem() const {
    switch (kind_) {
      case ErrorKind::NotFound:
      case ErrorKind::Exists:
      case ErrorKind::Busy:
      case ErrorKind::System:
        return true;
      case ErrorKind::EndOfStream:
      case ErrorKind::UnexpectedEnd:
      case ErrorKind::Authentication:
      case ErrorKind::WrongKey:
      case ErrorKind::Format:
      case ErrorKind::Network:
      case ErrorKind::Refused:
        return false;
    }
    return false;
  }

 private:
  ErrorKind kind_;
  std::string text_;
};

// A minimal std::expected<T, Error> (C++23's is not available under -std=c++20 here),
// with the same member names.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!has_value()); return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}

  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { assert(e_); return *e_; }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;
inline Status ok() { return {}; }

}  // namespace zv

#define ZV_CONCAT_INNER(a, b) a##b
#define ZV_CONCAT(a, b) ZV_CONCAT_INNER(a, b)

// Returns the error of a Result<...> expression from the enclosing function.
#define ZV_TRY(expr)                                              \
  do {                                                            \
    if (auto zv_try_result_ = (expr); !zv_try_result_) {          \
      return zv_try_result_.error();                              \
    }                                                             \
  } while (0)

// `ZV_ASSIGN_OR_RETURN(auto x, f());` declares x from the value or returns the error.
#define ZV_ASSIGN_OR_RETURN(lhs, expr) \
  ZV_ASSIGN_OR_RETURN_IMPL(ZV_CONCAT(zv_assign_result_, __LINE__), lhs, expr)
#define ZV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp) return tmp.error();                  \
  lhs = std::move(tmp).value()
