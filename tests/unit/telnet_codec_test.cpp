// The RFC 2217 client's telnet codec: data out of a stream cut anywhere,
// 0xFF both ways, and the negotiation's answers.
#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace focus::platform::telnet {
namespace {

struct Decoded {
  Bytes data;
  std::vector<Event> events;
};

// Decodes `stream` in pieces cut at `cuts` (ascending offsets).
Decoded decode_cut(const Bytes& stream, const std::vector<std::size_t>& cuts) {
  Decoder decoder;
  Decoded out;
  std::size_t start = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(stream.size());
  for (const std::size_t end : ends) {
    Bytes piece(end - start);
    const std::size_t n = decoder.decode(stream.data() + start, end - start, piece.data(), out.events);
    out.data.insert(out.data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    start = end;
  }
  return out;
}

// A device's stream as a server sends it: data with a 0xFF doubled, an
// option request, a COM port answer whose value holds a doubled 0xFF, a
// NOP and a GA, around and between the data.
const Bytes kStream = {0x5A, 0x02, kIac, kIac, kIac, kWill, 3,    0x01, kIac, kSb, kComPortOption,
                       107,  kIac, kIac, kIac, kSe,  0x33,  kIac, 241,  kIac, 249, 0xFF - 1};
const Bytes kData = {0x5A, 0x02, 0xFF, 0x01, 0x33, 0xFE};

void expect_stream_decoded(const Decoded& d, const std::string& where) {
  EXPECT_EQ(d.data, kData) << where;
  ASSERT_EQ(d.events.size(), 2u) << where;
  EXPECT_EQ(d.events[0].kind, Event::option);
  EXPECT_EQ(d.events[0].verb, kWill);
  EXPECT_EQ(d.events[0].option_code, 3);
  EXPECT_EQ(d.events[1].kind, Event::subnegotiation);
  EXPECT_EQ(d.events[1].option_code, kComPortOption);
  EXPECT_EQ(d.events[1].data, (Bytes{107, 0xFF}));
}

TEST(TelnetDecoder, TakesTheDataOutWhereverTheReadsCutTheStream) {
  expect_stream_decoded(decode_cut(kStream, {}), "whole");
  for (std::size_t cut = 1; cut < kStream.size(); ++cut) {
    expect_stream_decoded(decode_cut(kStream, {cut}), "cut at " + std::to_string(cut));
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t cut = 1; cut < kStream.size(); ++cut) every_byte.push_back(cut);
  expect_stream_decoded(decode_cut(kStream, every_byte), "one byte a read");
}

TEST(TelnetDecoder, KeepsALongSubnegotiationFromGrowingWithoutBound) {
  Bytes stream = {kIac, kSb, kComPortOption};
  stream.insert(stream.end(), 10000, 0x41);
  stream.insert(stream.end(), {kIac, kSe, 0x5A});
  const Decoded d = decode_cut(stream, {});
  EXPECT_EQ(d.data, Bytes{0x5A});
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].data.size(), kMaxSubnegotiation);
}

TEST(TelnetEncoder, DoublesEvery0xFFAndCountsWholeDataBytes) {
  const Bytes frame = {0x5A, 0x01, 0x02, 0xA5, 0xFF, 0x00, 0xFF, 0xFF};
  Bytes escaped;
  append_escaped(escaped, frame.data(), frame.size());
  EXPECT_EQ(escaped, (Bytes{0x5A, 0x01, 0x02, 0xA5, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Round trip through the decoder.
  EXPECT_EQ(decode_cut(escaped, {5}).data, frame);
  // A 0xFF half sent is not sent.
  EXPECT_EQ(data_bytes_sent(frame.data(), frame.size(), 4), 4u);
  EXPECT_EQ(data_bytes_sent(frame.data(), frame.size(), 5), 4u);
  EXPECT_EQ(data_bytes_sent(frame.data(), frame.size(), 6), 5u);
  EXPECT_EQ(data_bytes_sent(frame.data(), frame.size(), escaped.size()), frame.size());
}

TEST(ComPortNegotiation, AsksForBinaryTheOptionAndTheLineSettings) {
  EXPECT_EQ(ComPortNegotiation::opening(),
            (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPortOption}));
  const Bytes settings = ComPortNegotiation::line_settings();
  const Decoded d = decode_cut(settings, {});
  EXPECT_TRUE(d.data.empty());
  ASSERT_EQ(d.events.size(), 5u);
  const Bytes expected[] = {{kSetBaudRate, 0x00, 0x01, 0xC2, 0x00},
                            {kSetDataSize, 8},
                            {kSetParity, 1},
                            {kSetStopSize, 1},
                            {kSetControl, 1}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d.events[i].option_code, kComPortOption);
    EXPECT_EQ(d.events[i].data, expected[i]) << i;
  }
}

Event option(std::uint8_t verb, std::uint8_t code) {
  return Event{Event::option, verb, code, {}};
}
Event answer(std::uint8_t request, Bytes value) {
  value.insert(value.begin(), static_cast<std::uint8_t>(request + kServerAnswerOffset));
  return Event{Event::subnegotiation, 0, kComPortOption, value};
}

TEST(ComPortNegotiation, FollowsTheServersAnswers) {
  ComPortNegotiation n;
  Bytes reply;
  n.on_event(option(kDo, kBinary), reply);
  n.on_event(option(kWill, kBinary), reply);
  EXPECT_TRUE(reply.empty()) << "answers to the client's own requests are not answered";
  EXPECT_FALSE(n.com_port_accepted());
  n.on_event(option(kDo, kComPortOption), reply);
  EXPECT_TRUE(n.com_port_accepted());
  for (std::uint8_t request = kSetBaudRate; request < kSetControl; ++request) {
    n.on_event(answer(request, {1}), reply);
    EXPECT_FALSE(n.settings_answered());
  }
  // A wrong value in the answer is the server's report, not a failure.
  n.on_event(answer(kSetControl, {3}), reply);
  EXPECT_TRUE(n.settings_answered());
  EXPECT_TRUE(reply.empty());
}

TEST(ComPortNegotiation, RefusesWhatItDidNotAskForOnceAndNoticesARefusal) {
  ComPortNegotiation n;
  Bytes reply;
  n.on_event(option(kWill, 1), reply);  // ECHO
  n.on_event(option(kDo, 24), reply);   // TERMINAL-TYPE
  n.on_event(option(kWill, 1), reply);  // asked again: no second answer, no loop
  n.on_event(option(kWont, 3), reply);  // a refusal needs no answer
  EXPECT_EQ(reply, (Bytes{kIac, kDont, 1, kIac, kWont, 24}));
  // Garbage and other options' subnegotiations change nothing.
  n.on_event(Event{Event::subnegotiation, 0, 24, {1, 2}}, reply);
  n.on_event(Event{Event::subnegotiation, 0, kComPortOption, {}}, reply);
  n.on_event(answer(40, {}), reply);
  EXPECT_FALSE(n.settings_answered());
  n.on_event(option(kDont, kComPortOption), reply);
  EXPECT_TRUE(n.com_port_refused());
  EXPECT_FALSE(n.com_port_accepted());
}

}  // namespace
}  // namespace focus::platform::telnet
