#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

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

// A stream over Data that hands out at most Piece bytes per read and reports Reported as its size
// (-1: the size of Data), so ReadRest meets streams whose size is wrong or unknown.
class TPiecewiseStream : public plat::TStream {
 public:
  TPiecewiseStream(std::string Data, int64_t Piece, int64_t Reported) : data_(std::move(Data)), piece_(Piece), reported_(Reported) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>({Count, piece_, static_cast<int64_t>(data_.size()) - pos_});
    if (n <= 0) return 0;
    std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    const int64_t size = reported_ >= 0 ? reported_ : static_cast<int64_t>(data_.size());
    if (Origin == plat::soEnd) return size + Offset;  // a position only for GetSize
    pos_ = Origin == plat::soBeginning ? Offset : pos_ + Offset;
    return pos_;
  }
  void SetSize(int64_t) override {}

 private:
  std::string data_;
  int64_t pos_ = 0;
  int64_t piece_;
  int64_t reported_;
};

TEST(Stream, ReadRestGivesEveryByteWhateverTheReportedSize) {
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  struct TCase {
    const char* What;
    int64_t Piece, Reported, Start;
  };
  const TCase cases[] = {
      {"whole reads, true size", 1 << 30, -1, 0},
      {"small pieces, true size", 4093, -1, 0},
      {"from the middle", 1000, -1, 123457},
      {"size reported short", 70000, 1000, 0},
      {"size reported long", 5000, 10'000'000, 0},
      {"no size", 65536, 0, 0},
  };
  for (const TCase& c : cases) {
    TPiecewiseStream stream(data, c.Piece, c.Reported);
    stream.SetPosition(c.Start);
    EXPECT_EQ(stream.ReadRest(), data.substr(static_cast<size_t>(c.Start))) << c.What;
  }
}
