// The device's bounded output towards a host that does not read.
#include "transmit_buffer.h"

#include <gtest/gtest.h>

namespace focus::sim {
namespace {

protocol::Bytes bytes_of(std::size_t count, std::uint8_t value) {
  return protocol::Bytes(count, value);
}

TEST(TransmitBuffer, NeverHoldsMoreThanItsCapacityAndCountsWhatItDrops) {
  TransmitBuffer buffer;
  std::uint64_t offered = 0;
  for (int i = 0; i < 10000; ++i) {
    buffer.queue(bytes_of(11, static_cast<std::uint8_t>(i)));
    offered += 11;
    ASSERT_LE(buffer.size(), TransmitBuffer::kCapacity);
  }
  const std::uint64_t dropped = buffer.take_dropped();
  EXPECT_EQ(dropped + buffer.size(), offered);
  EXPECT_EQ(buffer.size(), TransmitBuffer::kCapacity / 11 * 11) << "whole writes are kept, none cut";
  EXPECT_EQ(buffer.take_dropped(), 0u) << "each drop is counted once";
}

TEST(TransmitBuffer, AWriteThatDoesNotFitIsDroppedWholeAndRoomComesBackAsTheHostReads) {
  TransmitBuffer buffer;
  buffer.queue(bytes_of(TransmitBuffer::kCapacity - 3, 0xAA));
  buffer.queue(bytes_of(4, 0xBB));
  EXPECT_EQ(buffer.size(), TransmitBuffer::kCapacity - 3);
  EXPECT_EQ(buffer.take_dropped(), 4u);

  buffer.consume(1);
  buffer.queue(bytes_of(4, 0xCC));
  EXPECT_EQ(buffer.size(), TransmitBuffer::kCapacity);
  EXPECT_EQ(buffer.take_dropped(), 0u);
  EXPECT_EQ(buffer.data()[0], 0xAA);
  EXPECT_EQ(buffer.data()[buffer.size() - 1], 0xCC) << "kept in the order queued";

  buffer.consume(buffer.size());
  EXPECT_TRUE(buffer.empty());
  buffer.queue(bytes_of(TransmitBuffer::kCapacity + 1, 0xDD));
  EXPECT_TRUE(buffer.empty()) << "more than the buffer holds never fits";
  EXPECT_EQ(buffer.take_dropped(), TransmitBuffer::kCapacity + 1);
}

}  // namespace
}  // namespace focus::sim
