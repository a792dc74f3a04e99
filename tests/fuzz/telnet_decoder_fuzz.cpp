// The RFC 2217 line's telnet decoder, fed a stream in chunks the fuzzer
// chooses: whatever the cuts, it hands out exactly the data bytes and the
// option and subnegotiation events a plain whole-stream reference finds,
// never more bytes per read than came in; and data escaped for sending
// decodes back to itself with no event.
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/telnet_codec.h"

namespace focus::fuzz {
namespace {

namespace telnet = platform::telnet;
using protocol::Bytes;

bool same_events(const std::vector<telnet::Event>& a, const std::vector<telnet::Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].verb != b[i].verb || a[i].option_code != b[i].option_code ||
        a[i].data != b[i].data) {
      return false;
    }
  }
  return true;
}

// RFC 854 read over the whole stream at once, for clarity: IAC IAC is a
// data 0xFF; IAC WILL/WONT/DO/DONT x an option event; IAC SB x ... IAC SE a
// subnegotiation (IAC IAC inside it a 0xFF, any other IAC pair dropped, at
// most kMaxSubnegotiation bytes kept); any other command dropped; what the
// stream ends inside of yields nothing.
void reference(const Bytes& s, Bytes& data, std::vector<telnet::Event>& events) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != telnet::kIac) {
      data.push_back(s[i++]);
      continue;
    }
    if (i + 1 >= s.size()) return;
    const std::uint8_t command = s[i + 1];
    if (command == telnet::kIac) {
      data.push_back(telnet::kIac);
      i += 2;
    } else if (command >= telnet::kWill) {
      if (i + 2 >= s.size()) return;
      events.push_back(telnet::Event{telnet::Event::option, command, s[i + 2], {}});
      i += 3;
    } else if (command == telnet::kSb) {
      if (i + 2 >= s.size()) return;
      telnet::Event event{telnet::Event::subnegotiation, 0, s[i + 2], {}};
      std::size_t j = i + 3;
      bool ended = false;
      while (j < s.size()) {
        if (s[j] != telnet::kIac) {
          if (event.data.size() < telnet::kMaxSubnegotiation) event.data.push_back(s[j]);
          ++j;
          continue;
        }
        if (j + 1 >= s.size()) return;
        if (s[j + 1] == telnet::kSe) {
          ended = true;
          j += 2;
          break;
        }
        if (s[j + 1] == telnet::kIac && event.data.size() < telnet::kMaxSubnegotiation) {
          event.data.push_back(telnet::kIac);
        }
        j += 2;
      }
      if (!ended) return;
      events.push_back(event);
      i = j;
    } else {
      i += 2;
    }
  }
}

}  // namespace
}  // namespace focus::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace focus::fuzz;
  FuzzInput input(data, size);
  // The first bytes choose the cuts; the rest is the stream.
  std::vector<std::size_t> pieces;
  const std::size_t cuts = input.pick(16);
  for (std::size_t i = 0; i < cuts; ++i) pieces.push_back(input.pick(32) + 1);
  const Bytes stream = input.rest();

  telnet::Decoder decoder;
  Bytes decoded;
  std::vector<telnet::Event> events;
  std::size_t at = 0;
  for (std::size_t k = 0; at < stream.size(); ++k) {
    const std::size_t take = std::min(k < pieces.size() ? pieces[k] : stream.size(), stream.size() - at);
    Bytes out(take);
    const std::size_t count = decoder.decode(stream.data() + at, take, out.data(), events);
    FUZZ_CHECK(count <= take);
    decoded.insert(decoded.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
    at += take;
  }
  Bytes expected;
  std::vector<telnet::Event> expected_events;
  reference(stream, expected, expected_events);
  FUZZ_CHECK(decoded == expected);
  FUZZ_CHECK(same_events(events, expected_events));

  Bytes escaped;
  telnet::append_escaped(escaped, stream.data(), stream.size());
  telnet::Decoder fresh;
  Bytes round(escaped.size());
  std::vector<telnet::Event> none;
  const std::size_t count = fresh.decode(escaped.data(), escaped.size(), round.data(), none);
  round.resize(count);
  FUZZ_CHECK(round == stream);
  FUZZ_CHECK(none.empty());
  FUZZ_CHECK(telnet::data_bytes_sent(stream.data(), stream.size(), escaped.size()) == stream.size());
  return 0;
}
