/*
 * Keeps the messages behind one owning pointer: text constructors allocate the list, copies
 * duplicate it, and null means no messages.
 */
#include "syntax/error.h"

#include <variant>

namespace syntax {

struct Error::Data {
  std::vector<ErrorMessage> messages;
};

Error::Error(Span at, std::string_view text) : data_(new Data) {
  data_->messages.push_back({at, at, std::string(text)});
}

Error::Error(Span begin, Span end, std::string_view text) : data_(new Data) {
  data_->messages.push_back({begin, end, std::string(text)});
}

Error::Error(const Error& other) : data_(other.data_ ? new Data(*other.data_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    // Copying before the swap leaves this error unchanged if allocation fails; `copy` then frees
    // the old messages.
    Error copy(other);
    std::swap(data_, copy.data_);
  }
  return *this;
}

void Error::release(Data* data) {
  // `Data` must be complete here for `delete` to destroy its vector.
  delete data;
}

const std::vector<ErrorMessage>& Error::messages() const {
  static const std::vector<ErrorMessage> kNone;
  return data_ ? data_->messages : kNone;
}

// `other` is a by-value parameter, so its messages can be moved out: [a] combined with [b, c]
// gives [a, b, c].
void Error::combine(Error other) {
  if (!other.data_) return;
  if (!data_) {
    std::swap(data_, other.data_);
    return;
  }
  for (auto& m : other.data_->messages) data_->messages.push_back(std::move(m));
}

// The standard library's exception for a wrong alternative, which the
// boundary catches as any `std::exception`.
void bad_expected_access() {
  throw std::bad_variant_access();
}

}  // namespace syntax
