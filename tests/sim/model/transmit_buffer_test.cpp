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

// On the caller's clock: the first drop is said at once, later ones at most
// once a second while they go on, and what is left when the line stops.
TEST(DropReporter, SaysDropsAtMostOnceASecondAndTheRestAtTheEnd) {
  TransmitBuffer buffer;
  DropReporter drops(buffer);
  const auto drop = [&buffer](std::size_t count) {
    buffer.queue(bytes_of(TransmitBuffer::kCapacity + count, 0));
  };
  EXPECT_EQ(drops.due(0, false), 0u) << "nothing dropped, nothing said";
  drop(1);
  EXPECT_EQ(drops.due(10, false), TransmitBuffer::kCapacity + 1);
  struct Step {
    std::uint64_t at_ms;
    std::size_t dropped;  // beyond the capacity, 0: none
    bool finally;
    std::uint64_t said;
  };
  const std::uint64_t c = TransmitBuffer::kCapacity;
  const Step steps[] = {
      {500, 2, false, 0},           // within the second: kept
      {1009, 3, false, 0},          // still within it
      {1010, 0, false, 2 * c + 5},  // a second on: both at once
      {1500, 0, false, 0},          // nothing new
      {1600, 4, false, 0},          // too soon
      {1700, 0, true, c + 4},       // the line stops: said at once
      {1800, 0, true, 0},           // nothing left
  };
  for (const Step& step : steps) {
    if (step.dropped != 0) drop(step.dropped);
    EXPECT_EQ(drops.due(step.at_ms, step.finally), step.said) << "at " << step.at_ms << " ms";
  }
}

}  // namespace
}  // namespace focus::sim
