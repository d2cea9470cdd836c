/*
 * Tests a read cursor over a byte string that is loaded either by copy or from a shared string.
 * Reads stop at the end of the data and move the position. Searches scan forward from the
 * position, return the distance to the match or -1, and leave the position where it was.
 * SetPosition keeps the old position for any target outside zero through the length.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/fonts/ORVBuffer.h"

// Three buffers must all act as empty: a fresh one, one cleared after a load and a move, and one
// loaded from a null shared string. SetPosition(1) is refused on each, since 1 is past length 0.
TEST(ORVBuffer, CursorWithoutDataReadsNothingAndFindsNothing) {
  TORVBuffer fresh;
  TORVBuffer cleared;
  cleared.LoadFromString(std::string("abc"));
  cleared.SetPosition(1);
  cleared.Clear();
  TORVBuffer fromNull;
  fromNull.LoadFromString(std::shared_ptr<const std::string>());
  for (TORVBuffer* b : {&fresh, &cleared, &fromNull}) {
    EXPECT_EQ(b->GetLength(), 0);
    EXPECT_EQ(b->GetPosition(), 0);
    EXPECT_TRUE(b->ReadBytes(5).empty());
    EXPECT_EQ(b->ReadString(5), "");
    EXPECT_EQ(b->FindByte('a'), -1);
    EXPECT_EQ(b->FindAnyOf({'a', 0}), -1);
    EXPECT_EQ(b->FindNotAnyOf({'a'}), -1);
    b->SetPosition(1);
    EXPECT_EQ(b->GetPosition(), 0);
  }
}

TEST(ORVBuffer, ReadsAreCutAtTheEnd) {
  TORVBuffer b;
  b.LoadFromString(std::string("0123456789"));
  // A negative or zero count reads nothing and leaves the position at 0.
  EXPECT_EQ(b.ReadString(-3), "");
  EXPECT_TRUE(b.ReadBytes(0).empty());
  EXPECT_EQ(b.GetPosition(), 0);
  EXPECT_EQ(b.ReadBytes(2), (TORVByteArray{'0', '1'}));
  b.SetPosition(7);
  EXPECT_EQ(b.ReadString(10), "789");
  EXPECT_EQ(b.GetPosition(), 10);
  EXPECT_EQ(b.ReadString(1), "");
  EXPECT_TRUE(b.ReadBytes(1).empty());
  EXPECT_EQ(b.GetPosition(), 10);
}

TEST(ORVBuffer, SetPositionAcceptsOnlyZeroThroughLength) {
  TORVBuffer b;
  b.LoadFromString(std::string("hello"));
  // Each case starts where the one before left off: 6 and -1 leave the 5 already set, and
  // INT64_MAX and INT64_MIN leave the 0.
  struct Case { int64_t to; int64_t expect; } cases[] = {
      {3, 3}, {5, 5}, {6, 5}, {-1, 5}, {0, 0}, {INT64_MAX, 0}, {INT64_MIN, 0}};
  for (const auto& c : cases) {
    b.SetPosition(c.to);
    EXPECT_EQ(b.GetPosition(), c.expect) << c.to;
  }
}

TEST(ORVBuffer, SharedSourceIsNotCopied) {
  auto text = std::make_shared<const std::string>("shared");
  TORVBuffer b;
  b.LoadFromString(text);
  // A count of 2 shows the buffer shares the test's string instead of copying it.
  EXPECT_EQ(text.use_count(), 2);
  EXPECT_EQ(b.ReadString(3), "sha");
  // Loading again restarts at 0 and drops the previous source.
  b.LoadFromString(std::string("xy"));
  EXPECT_EQ(text.use_count(), 1);
  EXPECT_EQ(b.GetPosition(), 0);
  EXPECT_EQ(b.GetLength(), 2);
}

TEST(ORVBuffer, SearchesCountFromThePositionAndDoNotMove) {
  // Bytes above 0x7F and NUL must compare as unsigned bytes.
  std::string data("ab\0c\xFF d", 7);
  TORVBuffer b;
  b.LoadFromString(data);
  // Distances count from the position. From 2, the NUL is 0 away and 0xFF at index 4 is 2 away.
  // From 5, the space matches both set searches. From 6 only 'd' is left, so nothing is found.
  struct Case {
    int64_t from;
    int64_t byteFF, byte0, anyOfSpaceFF, notAnyOfLetters;
  } cases[] = {
      {0, 4, 2, 4, 2},
      {2, 2, 0, 2, 0},
      {4, 0, -1, 0, 0},
      {5, -1, -1, 0, 0},
      {6, -1, -1, -1, -1},
      {7, -1, -1, -1, -1},
  };
  const TORVByteArray letters{'a', 'b', 'c', 'd'};
  for (const auto& c : cases) {
    b.SetPosition(c.from);
    EXPECT_EQ(b.FindByte(0xFF), c.byteFF) << c.from;
    EXPECT_EQ(b.FindByte(0), c.byte0) << c.from;
    EXPECT_EQ(b.FindAnyOf({' ', 0xFF}), c.anyOfSpaceFF) << c.from;
    EXPECT_EQ(b.FindNotAnyOf(letters), c.notAnyOfLetters) << c.from;
    EXPECT_EQ(b.GetPosition(), c.from);
  }
  // An empty set matches nothing, and everything is outside it.
  b.SetPosition(1);
  EXPECT_EQ(b.FindAnyOf({}), -1);
  EXPECT_EQ(b.FindNotAnyOf({}), 0);
}

TEST(ORVBuffer, SearchesReachFarBeyondTheFirstWindow) {
  // Matches well past 1,024 and 2,048 bytes from the position, as the windowed reading of the
  // original would have to carry the distance across windows.
  std::string data(20000, ' ');
  data[100 + 5000] = '%';
  data[100 + 9000] = ']';
  data[100 + 12345] = 'x';
  TORVBuffer b;
  b.LoadFromString(data);
  b.SetPosition(100);
  EXPECT_EQ(b.FindByte('%'), 5000);
  EXPECT_EQ(b.FindAnyOf({']', '['}), 9000);
  EXPECT_EQ(b.FindNotAnyOf({' ', '%', ']'}), 12345);
  EXPECT_EQ(b.FindByte('q'), -1);
  EXPECT_EQ(b.GetPosition(), 100);
}
