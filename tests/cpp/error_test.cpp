#include "syntax/error.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

namespace {

using syntax::Error;
using syntax::Expected;
using syntax::Span;

// What an Expected holds, in one string: "value:<v>" or "error:<first text>".
std::string held(const Expected<std::string>& e) {
  return e ? "value:" + *e : "error:" + e.error().message();
}

// Every way of copying and moving one Expected over another, from each state
// to each state. Values and messages own heap memory, so a missed or doubled
// destruction shows under the sanitizers.
TEST(Expected, CopiesAndMovesBetweenStates) {
  const auto value = [] { return Expected<std::string>(std::string(40, 'v')); };
  const auto error = [] { return Expected<std::string>(Error(Span{7}, std::string(40, 'e'))); };
  const std::string v = "value:" + std::string(40, 'v');
  const std::string e = "error:" + std::string(40, 'e');
  using Make = Expected<std::string> (*)();
  const struct {
    Make from;
    const std::string* expected;
  } sources[] = {{+value, &v}, {+error, &e}};
  for (const auto& source : sources) {
    Expected<std::string> copied(source.from());
    Expected<std::string> copy(copied);
    EXPECT_EQ(held(copy), *source.expected);
    EXPECT_EQ(held(copied), *source.expected);
    Expected<std::string> moved(std::move(copy));
    EXPECT_EQ(held(moved), *source.expected);
    for (Make target : {+value, +error}) {
      Expected<std::string> assigned = target();
      assigned = copied;
      EXPECT_EQ(held(assigned), *source.expected);
      Expected<std::string> move_assigned = target();
      move_assigned = source.from();
      EXPECT_EQ(held(move_assigned), *source.expected);
      assigned = assigned;
      EXPECT_EQ(held(assigned), *source.expected);
    }
  }
}

// Reading the side an Expected does not hold throws a standard exception,
// which the C boundary reports as an internal error.
TEST(Expected, WrongSideThrows) {
  Expected<int> value(1);
  Expected<int> error(Error(Span{1}, "no"));
  EXPECT_THROW((void)value.error(), std::exception);
  EXPECT_THROW((void)*error, std::exception);
  EXPECT_THROW((void)std::move(error).value(), std::exception);
  EXPECT_EQ(std::move(error).error().message(), "no");
}

TEST(Error, CopiesKeepEveryMessage) {
  Error error(Span{1}, Span{2}, "first");
  error.combine(Error(Span{3}, "second"));
  error.combine(Error());
  Error none;
  none.combine(error);
  for (const Error* e : {&error, &none}) {
    ASSERT_EQ(e->messages().size(), 2u);
    EXPECT_EQ(e->messages()[0].text, "first");
    EXPECT_EQ(e->messages()[0].end, Span{2});
    EXPECT_EQ(e->messages()[1].text, "second");
    EXPECT_EQ(e->span(), Span{1});
  }
  Error copy = error;
  copy = copy;
  error = Error(Span{4}, "third");
  EXPECT_EQ(copy.messages().size(), 2u);
  EXPECT_EQ(error.message(), "third");
  EXPECT_TRUE(Error().messages().empty());
}

}  // namespace
