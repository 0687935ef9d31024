/*
 * Checks how clsPacket builds the byte frames it sends. Every frame starts FE FE, then a kind byte
 * (00 for data, 01 for a sum), then its body, and ends with FD. Escape turns each byte from FA to
 * FF into FF followed by that byte minus F0; F9 and lower pass through. Data frames escape the
 * three address bytes and the data, sum frames escape their two sum bytes, and carrier frames copy
 * their payload unchanged. Each Build call replaces the frame held before it.
 */
#include "sequence/clsPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The buffer has four 0xA5 bytes past FrameLength. They must still be there after CopyFrame, which
// shows the copy stops at the frame's end; they are then cut off.
Bytes Frame(const clsPacket& packet) {
  Bytes out(static_cast<size_t>(packet.FrameLength()) + 4, 0xA5);
  packet.CopyFrame(out.data());
  // CopyFrame writes exactly FrameLength bytes.
  for (size_t i = out.size() - 4; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5);
  out.resize(static_cast<size_t>(packet.FrameLength()));
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PacketEscape, EscapeRule) {
  const Bytes in = {0x00, 0x7F, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  const Bytes expected = {0x00, 0x7F, 0xF9, 0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0x0C,
                          0xFF, 0x0D, 0xFF, 0x0E, 0xFF, 0x0F};
  // Each input byte becomes at most two output bytes, so twice the input size is the worst case.
  Bytes out(2 * in.size(), 0);
  const int32_t n = clsPacket::Escape(out.data(), in.data(), static_cast<int32_t>(in.size()));
  out.resize(static_cast<size_t>(n));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(clsPacket::Escape(out.data(), in.data(), 0), 0);
}

TEST(PacketDataFrame, PlainBlock) {
  clsPacket packet;
  const Bytes zeros(128, 0x00);
  packet.BuildDataFrame(zeros.data(), 0x7F80, 128);
  // 135 = 2 start bytes + 1 kind + 3 address + 128 data + 1 end; nothing needs escaping.
  EXPECT_EQ(packet.FrameLength(), 135);
  EXPECT_EQ(Frame(packet), Concat({{0xFE, 0xFE, 0x00, 0x00, 0x7F, 0x80}, zeros, {0xFD}}));
}

TEST(PacketDataFrame, EscapesAddressAndData) {
  clsPacket packet;
  Bytes data(128, 0x01);
  data[5] = 0xFD;
  // The address is sent high byte first as FD 00 80. The FD becomes FF 0D, as does data[5].
  packet.BuildDataFrame(data.data(), 0xFD0080, 128);
  Bytes escapedData(data.begin(), data.begin() + 5);
  escapedData.insert(escapedData.end(), {0xFF, 0x0D});
  escapedData.insert(escapedData.end(), data.begin() + 6, data.end());
  EXPECT_EQ(Frame(packet), Concat({{0xFE, 0xFE, 0x00, 0xFF, 0x0D, 0x00, 0x80}, escapedData, {0xFD}}));
}

TEST(PacketDataFrame, BlockOfFF) {
  clsPacket packet;
  const Bytes ff(128, 0xFF);
  packet.BuildDataFrame(ff.data(), 0x7000, 128);
  // 263 = 7 framing bytes + 128 data bytes, each escaped to the pair FF 0F.
  EXPECT_EQ(packet.FrameLength(), 263);
  Bytes pairs;
  for (int i = 0; i < 128; ++i) pairs.insert(pairs.end(), {0xFF, 0x0F});
  EXPECT_EQ(Frame(packet), Concat({{0xFE, 0xFE, 0x00, 0x00, 0x70, 0x00}, pairs, {0xFD}}));
  // Address bytes that need escaping too: the longest frame of a block.
  packet.BuildDataFrame(ff.data(), 0xFAFBFC, 128);
  // 266 = 263 + one extra byte for each of the address bytes FA, FB and FC.
  EXPECT_EQ(packet.FrameLength(), 266);
}

TEST(PacketDataFrame, NegativeCountBuildsEmptyFrame) {
  clsPacket packet;
  // A negative count gives an empty body, and the null data pointer is not read.
  packet.BuildDataFrame(nullptr, 0x10, -3);
  EXPECT_EQ(Frame(packet), (Bytes{0xFE, 0xFE, 0x00, 0x00, 0x00, 0x10, 0xFD}));
}

TEST(PacketSumFrame, SumAndEndFrame) {
  struct Case {
    uint16_t sum;
    Bytes frame;
  };
  // The sum is written high byte first, so 0x12FE gives 12 then FE, and FE is escaped to FF 0E.
  const Case cases[] = {
      {0x12FE, {0xFE, 0xFE, 0x01, 0x12, 0xFF, 0x0E, 0xFD}},
      {0x0000, {0xFE, 0xFE, 0x01, 0x00, 0x00, 0xFD}},
      {0xFAFF, {0xFE, 0xFE, 0x01, 0xFF, 0x0A, 0xFF, 0x0F, 0xFD}},
  };
  for (const Case& c : cases) {
    clsPacket packet;
    packet.BuildSumFrame(c.sum);
    EXPECT_EQ(Frame(packet), c.frame) << std::hex << c.sum;
  }
  // The end frame is the sum frame with 0F at offset 2, made in the copy.
  clsPacket packet;
  packet.BuildSumFrame(0x12FE);
  Bytes end = Frame(packet);
  end[2] = 0x0F;
  EXPECT_EQ(end, (Bytes{0xFE, 0xFE, 0x0F, 0x12, 0xFF, 0x0E, 0xFD}));
  EXPECT_EQ(Frame(packet)[2], 0x01);  // the builder's frame is untouched
}

TEST(PacketCarrierFrame, WrapsPayloadUnchanged) {
  clsPacket packet;
  // A new packet has kind 255 until SetFrameKind is called.
  EXPECT_EQ(packet.FrameKind(), 255);
  const Bytes one = {0x00};
  packet.BuildCarrierFrame(one.data(), 1);
  // Index 9 is the kind byte, after the two start bytes and seven fixed header bytes.
  EXPECT_EQ(Frame(packet)[9], 0xFF);  // kind byte as constructed

  packet.SetFrameKind(0);
  packet.BuildCarrierFrame(one.data(), 1);
  EXPECT_EQ(Frame(packet), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x00, 0x00, 0xFD}));

  Bytes payload(220);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(0xF0 + i % 16);
  packet.SetFrameKind(2);
  packet.BuildCarrierFrame(payload.data(), 220);
  // 231 = 11 framing bytes + 220 payload bytes. The payload's F0..FF bytes are not escaped here.
  EXPECT_EQ(packet.FrameLength(), 231);
  EXPECT_EQ(Frame(packet),
            Concat({{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x02}, payload, {0xFD}}));

  packet.BuildCarrierFrame(nullptr, 0);
  EXPECT_EQ(Frame(packet), (Bytes{0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00, 0x02, 0xFD}));
}

TEST(PacketBuild, EachFrameReplacesThePrevious) {
  clsPacket packet;
  EXPECT_EQ(packet.FrameLength(), 0);
  const Bytes ff(128, 0xFF);
  packet.BuildDataFrame(ff.data(), 0xFAFBFC, 128);
  ASSERT_EQ(packet.FrameLength(), 266);
  // The shorter sum frame that follows the 266-byte frame holds no leftover bytes from it.
  packet.BuildSumFrame(0x0102);
  EXPECT_EQ(Frame(packet), (Bytes{0xFE, 0xFE, 0x01, 0x01, 0x02, 0xFD}));
  const Bytes zeros(128, 0x00);
  packet.BuildDataFrame(zeros.data(), 0x80, 128);
  EXPECT_EQ(packet.FrameLength(), 135);
  EXPECT_EQ(Frame(packet)[134], 0xFD);
}

// A frame whose estimate equals the length of the frame before it must still
// get a buffer for its escaped worst case, not just for that length.
TEST(PacketBuild, BufferFollowsEstimateWhenItEqualsLastLength) {
  clsPacket packet;
  const Bytes ff(300, 0xFF);
  packet.BuildDataFrame(ff.data(), 0xFAFBFC, 128);
  ASSERT_EQ(packet.FrameLength(), 266);

  // Estimated at 259 + 7 = 266 bytes, escaped to 528.
  packet.BuildDataFrame(ff.data(), 0xFAFBFC, 259);
  // 528 = 259 data bytes doubled + 7 framing bytes + 3 extra bytes for the escaped address.
  EXPECT_EQ(packet.FrameLength(), 2 * 259 + 10);
  const Bytes frame = Frame(packet);
  EXPECT_EQ(frame.back(), 0xFD);
  // Index 3 onward holds only escape pairs: FF 0A, FF 0B and FF 0C for the address, then FF 0F for
  // each data byte. So every odd index up to the final FD is FF.
  for (size_t i = 3; i + 1 < frame.size(); i += 2) {
    EXPECT_EQ(frame[i], 0xFF) << i;
  }
}

}  // namespace
