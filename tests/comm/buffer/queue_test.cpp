/*
 * Tests for the byte queue that hold `cmcBuff` to exact counts, capacities and block pointers.
 * Growth beyond the capacity allocates the requested size plus a quarter of what was held.
 * Shrinking, and growth within the capacity, keep the block. Popping advances a head and compacts
 * only after 4096 consumed bytes. `Pattern` builds input and `Held` snapshots the held bytes, so
 * each test compares whole contents rather than single bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "comm/cmcBuff.h"

namespace {

// Values run from 1 to 251 and are never zero, so bytes zero-filled by growth can't be mistaken
// for appended data; for example, i = 36 gives 252 % 251 + 1 = 2.
std::vector<unsigned char> Pattern(int n) {
  std::vector<unsigned char> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 % 251 + 1);
  return v;
}

// Copies `Count()` bytes starting at `Data()`, the head, so bytes already popped or lying beyond
// the count never take part in a comparison.
std::vector<unsigned char> Held(const cmcBuff& q) { return std::vector<unsigned char>(q.Data(), q.Data() + q.Count()); }

// A fresh queue reports a capacity of 1, not 0, and an empty `PopFront` leaves both numbers as
// they were.
TEST(ByteQueue, NewQueueIsEmptyAndPopFrontAnswersMinusOne) {
  cmcBuff q;
  EXPECT_EQ(0, q.Count());
  EXPECT_EQ(1, q.Capacity());
  EXPECT_EQ(-1, q.PopFront());
  EXPECT_EQ(0, q.Count());
  EXPECT_EQ(1, q.Capacity());
}

TEST(ByteQueue, GrowsByTheRequestedSizePlusAQuarterOfWhatWasHeld) {
  struct Step {
    const char* what;
    int append;  // bytes appended, or -1 for "Resize to resize"
    int resize;
    int count;
    int capacity;
  };
  const Step steps[] = {
      {"3 into a new queue", 3, 0, 3, 3},        // 3 + 0/4
      {"1 more", 1, 0, 4, 4},                    // 4 + 3/4
      {"drop to 0", -1, 0, 0, 4},                // shrinking keeps the block
      {"resize to 8 from empty", -1, 8, 8, 8},   // 8 + 0/4
      {"4 more onto 8 held", 4, 0, 12, 14},      // 12 + 8/4
      {"fits in the capacity", 2, 0, 14, 14},
  };
  cmcBuff q;
  std::vector<unsigned char> expect;
  const std::vector<unsigned char> src = Pattern(16);
  // `expect` mirrors the queue. Its zero fill on resize is correct here only because "resize to 8
  // from empty" goes beyond the capacity of 4 and so reallocates.
  for (const Step& s : steps) {
    if (s.append >= 0) {
      q.Append(src.data(), s.append);
      expect.insert(expect.end(), src.begin(), src.begin() + s.append);
    } else {
      EXPECT_EQ(s.resize, q.Resize(s.resize)) << s.what;
      expect.resize(static_cast<size_t>(s.resize), 0);
    }
    EXPECT_EQ(s.count, q.Count()) << s.what;
    EXPECT_EQ(s.capacity, q.Capacity()) << s.what;
    EXPECT_EQ(expect, Held(q)) << s.what;
  }
}

TEST(ByteQueue, GrowthByReallocationIsZeroFilledButGrowthWithinTheCapacityIsNot) {
  cmcBuff q;
  const std::vector<unsigned char> stale(8, 0xAA);
  // `Resize` from empty to 8 allocates 8 + 0/4 = 8, so `Assign` fills the block exactly.
  q.Resize(8);  // a block of exactly 8
  q.Assign(stale.data(), 8);
  ASSERT_EQ(8, q.Capacity());

  q.Resize(4);
  q.Resize(8);  // within the capacity: the old bytes show again
  EXPECT_EQ(stale, Held(q));

  unsigned char* before = q.Data();
  q.Resize(10);  // beyond it: reallocated, the held bytes kept, the rest zero
  EXPECT_NE(before, q.Data());
  EXPECT_EQ(12, q.Capacity());  // 10 + 8/4
  // This is within the new capacity of 12, and it shows that bytes 10 and 11 were zeroed by the
  // reallocation.
  q.Resize(12);
  std::vector<unsigned char> expect(stale);
  expect.resize(12, 0);
  EXPECT_EQ(expect, Held(q));
}

TEST(ByteQueue, ResizeToZeroKeepsTheBlockForLaterAppends) {
  cmcBuff q;
  const std::vector<unsigned char> src = Pattern(20);
  q.Append(src.data(), 20);
  unsigned char* block = q.Data();
  const int32_t capacity = q.Capacity();
  EXPECT_EQ(0, q.Resize(0));
  // Ten bytes fit in the kept capacity of 20, so no reallocation happens and the pointer stays the
  // same.
  q.Append(src.data() + 5, 10);
  EXPECT_EQ(block, q.Data());
  EXPECT_EQ(capacity, q.Capacity());
  EXPECT_EQ(std::vector<unsigned char>(src.begin() + 5, src.begin() + 15), Held(q));
}

TEST(ByteQueue, ClearReleasesGrownStorage) {
  cmcBuff q;
  const std::vector<unsigned char> src = Pattern(100);
  q.Append(src.data(), 100);
  q.PopFront();
  // `Clear` returns the queue itself and shrinks the capacity back to 1, even though a pop had
  // moved the head.
  EXPECT_EQ(&q, &q.Clear());
  EXPECT_EQ(0, q.Count());
  EXPECT_EQ(1, q.Capacity());
  q.Append(src.data(), 2);
  EXPECT_EQ(std::vector<unsigned char>(src.begin(), src.begin() + 2), Held(q));
}

TEST(ByteQueue, PopFrontTakesBytesInOrderAsUnsignedValues) {
  cmcBuff q;
  const unsigned char bytes[] = {0x00, 0xFF, 0x80, 0x7F};
  q.Append(bytes, 4);
  // `PopFront` returns an int, so 0xFF comes back as 255 and -1 stays free to mean "empty".
  for (unsigned char b : bytes) EXPECT_EQ(b, q.PopFront());
  EXPECT_EQ(-1, q.PopFront());
}

// Popping only advances the head until more than 4096 consumed bytes lie
// ahead of it; the pop that makes it 4097 compacts to max(remaining, 1).
TEST(ByteQueue, CompactsOnThe4097thPopAndNotBefore) {
  // 5000 leaves 903 bytes after compaction; 4097 leaves none, which shows the capacity floor of 1.
  for (int total : {5000, 4097}) {
    SCOPED_TRACE(total);
    cmcBuff q;
    const std::vector<unsigned char> src = Pattern(total);
    q.Append(src.data(), total);
    unsigned char* start = q.Data();
    for (int i = 0; i < 4096; ++i) {
      ASSERT_EQ(src[static_cast<size_t>(i)], q.PopFront());
      ASSERT_EQ(start + i + 1, q.Data()) << "compacted early after pop " << i + 1;
    }
    // Before compaction, the capacity is counted from the head, so it falls by one with each pop.
    EXPECT_EQ(total - 4096, q.Capacity());
    EXPECT_EQ(src[4096], q.PopFront());
    const int remaining = total - 4097;
    EXPECT_EQ(remaining, q.Count());
    EXPECT_EQ(remaining > 1 ? remaining : 1, q.Capacity());
    EXPECT_EQ(std::vector<unsigned char>(src.begin() + 4097, src.end()), Held(q));
    if (remaining > 0) {
      EXPECT_NE(start + 4097, q.Data());
    }
  }
}

TEST(ByteQueue, AssignFromInsideKeepsTheFormerTailInOrder) {
  cmcBuff q;
  const std::vector<unsigned char> src = Pattern(50);
  q.Append(src.data(), 50);
  unsigned char* block = q.Data();
  // The source overlaps the destination inside the same block, so the copy must keep the tail's
  // order while it moves it to the front.
  q.Assign(q.Data() + 10, q.Count() - 10);
  EXPECT_EQ(block, q.Data());
  EXPECT_EQ(std::vector<unsigned char>(src.begin() + 10, src.end()), Held(q));
}

TEST(ByteQueue, AppendOfItsOwnBytesSurvivesTheReallocation) {
  cmcBuff q;
  const std::vector<unsigned char> src = Pattern(24);
  q.Append(src.data(), 24);
  ASSERT_EQ(24, q.Capacity());
  // The source points into the old block, and that block is replaced during this call.
  q.Append(q.Data(), q.Count());  // needs a larger block
  std::vector<unsigned char> expect(src);
  expect.insert(expect.end(), src.begin(), src.end());
  EXPECT_EQ(expect, Held(q));
}

TEST(ByteQueue, NegativeCountsChangeNothing) {
  cmcBuff q;
  const std::vector<unsigned char> src = Pattern(6);
  q.Append(src.data(), 6);
  // A negative size leaves the queue as it is, and `Resize` still answers the current count.
  EXPECT_EQ(6, q.Resize(-1));
  q.Append(src.data(), -5);
  q.Assign(src.data(), -5);
  EXPECT_EQ(src, Held(q));
  EXPECT_EQ(6, q.Capacity());
}

TEST(ByteQueue, AtAddressesTheHeldBytesFromTheHead) {
  cmcBuff q;
  const std::vector<unsigned char> src = Pattern(5);
  q.Append(src.data(), 5);
  q.PopFront();
  // Indexes count from the head after pops, not from the start of the block, and the pointer
  // returned can be written through.
  EXPECT_EQ(q.Data(), q.At(0));
  EXPECT_EQ(src[4], *q.At(3));
  *q.At(1) = 0x5A;
  EXPECT_EQ(0x5A, q.Data()[1]);
}

}  // namespace
