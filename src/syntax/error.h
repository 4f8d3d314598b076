// Errors as values. A parse error carries one or more messages, each with the
// span where its range begins and the span where it ends (the same span for
// an error at one token). The first error ends the parse it belongs to.
#pragma once

#include <string>
#include <utility>
#include <variant>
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
  Error(Span at, std::string text) { messages_.push_back({at, at, std::move(text)}); }
  Error(Span begin, Span end, std::string text) {
    messages_.push_back({begin, end, std::move(text)});
  }

  const std::vector<ErrorMessage>& messages() const { return messages_; }
  // The first message's text, for tests and tools.
  const std::string& message() const { return messages_.front().text; }
  Span span() const { return messages_.front().begin; }
  // Adds the messages of `other` after this error's own.
  void combine(Error other) {
    for (auto& m : other.messages_) messages_.push_back(std::move(m));
  }

 private:
  std::vector<ErrorMessage> messages_;
};

// A value or the error that prevented it.
template <typename T>
class Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// For steps that yield nothing but may fail.
struct Ok {};
using Status = Expected<Ok>;

}  // namespace syntax
