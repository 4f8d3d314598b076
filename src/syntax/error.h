// Errors as values. A parse error carries one or more messages, each with the
// span where its range begins and the span where it ends (the same span for
// an error at one token). The first error ends the parse it belongs to.
//
// Errors are the cold path of every grammar routine, and each routine passes
// them up from several places: an `Error` is one pointer to its messages,
// built, copied and freed out of line (error.cpp), and `Expected` holds it in
// a plain union, so that each of those places compiles to a few moves.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/token.h"

namespace syntax {

struct ErrorMessage {
  Span begin;
  Span end;
  std::string text;
};

class Error {
 public:
  Error() = default;
  Error(Span at, std::string_view text);
  Error(Span begin, Span end, std::string_view text);
  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  Error& operator=(Error&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~Error() {
    if (data_) release(data_);
  }

  const std::vector<ErrorMessage>& messages() const;
  // The first message's text, for tests and tools.
  const std::string& message() const { return messages().front().text; }
  Span span() const { return messages().front().begin; }
  // Adds the messages of `other` after this error's own.
  void combine(Error other);

 private:
  struct Data;
  static void release(Data* data);

  Data* data_ = nullptr;
};

// Thrown when a value is read from an `Expected` holding an error, or the
// error from one holding a value: a fault of the core, which the C boundary
// reports as an internal error.
[[noreturn]] void bad_expected_access();

// A value or the error that prevented it.
template <typename T>
class Expected {
 public:
  Expected(T value) : has_value_(true) { new (&value_) T(std::move(value)); }
  // By reference: an error passed up from another result moves straight in.
  Expected(Error&& error) : has_value_(false) { new (&error_) Error(std::move(error)); }
  Expected(const Error& error) : has_value_(false) { new (&error_) Error(error); }
  Expected(const Expected& other) : has_value_(other.has_value_) {
    if (has_value_)
      new (&value_) T(other.value_);
    else
      new (&error_) Error(other.error_);
  }
  Expected(Expected&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : has_value_(other.has_value_) {
    if (has_value_)
      new (&value_) T(std::move(other.value_));
    else
      new (&error_) Error(std::move(other.error_));
  }
  Expected& operator=(const Expected& other) {
    if (this != &other) {
      Expected copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Expected& operator=(Expected&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      destroy();
      has_value_ = other.has_value_;
      if (has_value_)
        new (&value_) T(std::move(other.value_));
      else
        new (&error_) Error(std::move(other.error_));
    }
    return *this;
  }
  ~Expected() { destroy(); }

  bool has_value() const { return has_value_; }
  explicit operator bool() const { return has_value(); }
  T& value() & {
    if (!has_value_) bad_expected_access();
    return value_;
  }
  const T& value() const& {
    if (!has_value_) bad_expected_access();
    return value_;
  }
  T&& value() && { return std::move(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& {
    if (has_value_) bad_expected_access();
    return error_;
  }
  Error&& error() && {
    if (has_value_) bad_expected_access();
    return std::move(error_);
  }

 private:
  void destroy() {
    if (has_value_)
      value_.~T();
    else
      error_.~Error();
  }

  union {
    T value_;
    Error error_;
  };
  bool has_value_;
};

// For steps that yield nothing but may fail.
struct Ok {};
using Status = Expected<Ok>;

}  // namespace syntax
