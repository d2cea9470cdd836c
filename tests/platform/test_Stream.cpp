#include <gtest/gtest.h>

#include "platform/Stream.h"

using plat::TMemoryStream;

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteString("hello world");
  EXPECT_EQ(s.GetSize(), 11);
  EXPECT_EQ(s.Seek(6, plat::soBeginning), 6);
  EXPECT_EQ(s.ReadRest(), "world");
  // Writing past the end after a seek grows the block with zero bytes.
  s.Seek(13, plat::soBeginning);
  s.WriteString("!");
  EXPECT_EQ(s.Bytes(), std::string("hello world\0\0!", 14));
  EXPECT_EQ(s.Seek(-1, plat::soBeginning), -1);
  s.SetSize(5);
  EXPECT_EQ(s.GetPosition(), 5);
  EXPECT_EQ(s.Bytes(), "hello");
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_THROW(s.ReadBuffer(&c, 1), plat::EStreamError);
}
