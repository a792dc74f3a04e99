// How frames, bytes and commands are spelled for people: shared by
// focusctl's encode/decode and the simulator's traffic log.
#include <gtest/gtest.h>

#include <set>

#include "command_catalog.h"
#include "frame_scan.h"
#include "frame_text.h"
#include "hex_text.h"
#include "protocol/command_codes.h"

namespace focus::text {
namespace {

using protocol::Bytes;
using Kind = ScannedPiece::Kind;

// Splits the text at single spaces and gives each token to append_hex_token, so test bytes can be
// written as to_hex prints them. A token that fails is reported with the parser's error, and
// parsing goes on with the next token.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string error;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    EXPECT_TRUE(append_hex_token(text.substr(start, end - start), out, error)) << error;
    // Moves one past the space. After the last token, end equals text.size(), so start becomes
    // size + 1 and the loop ends.
    start = end + 1;
  }
  return out;
}

// to_hex writes two uppercase digits per byte with single spaces between, and an empty buffer
// gives an empty string. parse_byte takes one or two digits in either case, with or without a 0x
// prefix.
TEST(HexText, BytesRoundTripThroughText) {
  EXPECT_EQ(to_hex(Bytes{0x5A, 0x01, 0x0F, 0xC1}), "5A 01 0F C1");
  EXPECT_EQ(to_hex(Bytes{}), "");
  EXPECT_EQ(parse_byte("0x2c"), 0x2C);
  EXPECT_EQ(parse_byte("2C"), 0x2C);
  EXPECT_EQ(parse_byte("7"), 0x07);
  // Rejected: empty text, a bare prefix, anything above FF ("100", "0x1FF"), a non-hex digit, a
  // sign and a leading space.
  for (const char* bad : {"", "0x", "100", "G1", "0x1FF", "-1", " 1"}) EXPECT_FALSE(parse_byte(bad)) << bad;
}

// Each call appends to out and never clears it. "5A0101" adds three bytes, "0xA7" adds one, "1"
// adds 0x01 and "97,C1:00" adds three, whether the separator is a comma or a colon.
TEST(HexText, TokensMayHoldOneByteOrARunOrASeparatedList) {
  Bytes out;
  std::string error;
  ASSERT_TRUE(append_hex_token("5A0101", out, error));
  ASSERT_TRUE(append_hex_token("0xA7", out, error));
  ASSERT_TRUE(append_hex_token("1", out, error));
  ASSERT_TRUE(append_hex_token("97,C1:00", out, error));
  EXPECT_EQ(out, (Bytes{0x5A, 0x01, 0x01, 0xA7, 0x01, 0x97, 0xC1, 0x00}));
  // Rejected: an odd three-digit run, non-hex text, a 0x prefix in front of more than one byte,
  // and a list with one bad item. Every error message contains "not hex".
  for (const char* bad : {"5A0", "zz", "0x5A01", "12,x"}) {
    Bytes ignored;
    EXPECT_FALSE(append_hex_token(bad, ignored, error)) << bad;
    EXPECT_NE(error.find("not hex"), std::string::npos);
  }
}

// Checks that a lookup by code or by name returns the catalog entry itself (pointer equality) and
// that every export name starts with "focus_".
TEST(CommandCatalog, NamesEveryCommandOnceAndReadsHexOrNames) {
  std::set<std::uint8_t> codes;
  std::set<std::string_view> names;
  for (const CommandInfo& info : command_catalog()) {
    codes.insert(info.code);
    names.insert(info.name);
    EXPECT_EQ(find_command(info.code), &info);
    EXPECT_EQ(find_command(info.name), &info);
    // rfind with position 0 can only match at the start, so a result of 0 means the name begins
    // with the prefix.
    EXPECT_EQ(info.export_name.rfind("focus_", 0), 0u);
  }
  // The sets drop repeats, so these counts are the numbers of distinct codes and names; each must
  // equal the size of kCommandTable.
  EXPECT_EQ(codes.size(), protocol::kCommandTable.size());
  EXPECT_EQ(names.size(), protocol::kCommandTable.size());
  // parse_command accepts a name or a hex code in either case, prefixed or not. A code the catalog
  // lacks (3F) still parses to its number, but find_command returns null for it. A partial name
  // such as "laser" fails.
  EXPECT_EQ(parse_command("laser-off"), protocol::kLaserOff);
  EXPECT_EQ(parse_command("0xa7"), protocol::kLaserOff);
  EXPECT_EQ(parse_command("F5"), protocol::kSysInfo);
  EXPECT_EQ(parse_command("3f"), 0x3F) << "codes the device does not know can still be named";
  EXPECT_FALSE(parse_command("laser"));
  EXPECT_EQ(find_command(std::uint8_t{0x3F}), nullptr);
}

// name becomes the instantiated test's name, bytes is hex text for hex(), and kinds is the
// expected order of piece kinds.
struct ScanCase {
  const char* name;
  const char* bytes;
  std::vector<Kind> kinds;
};

// Makes gtest print a failing case as its hex text.
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.bytes;
}

class FrameScan : public ::testing::TestWithParam<ScanCase> {};

// Every input byte must fall in exactly one piece. Each offset must equal the bytes rejoined so
// far, and the rejoined pieces must equal the input.
TEST_P(FrameScan, AccountsForEveryByte) {
  const Bytes bytes = hex(GetParam().bytes);
  const std::vector<ScannedPiece> pieces = scan_frames(bytes.data(), bytes.size());
  std::vector<Kind> kinds;
  Bytes rejoined;
  for (const ScannedPiece& piece : pieces) {
    kinds.push_back(piece.kind);
    EXPECT_EQ(piece.offset, rejoined.size()) << "pieces follow each other";
    rejoined.insert(rejoined.end(), piece.bytes.begin(), piece.bytes.end());
  }
  EXPECT_EQ(kinds, GetParam().kinds);
  EXPECT_EQ(rejoined, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameScan,
    ::testing::Values(
        ScanCase{"one_frame", "5A 01 01 A7 01 97 C1", {Kind::frame}},
        ScanCase{"empty_payload", "5A 01 00 A1 82 84", {Kind::frame}},
        ScanCase{"two_frames", "5A 01 01 A1 01 94 61 5A 01 01 F5 01 AA A1", {Kind::frame, Kind::frame}},
        ScanCase{"stray_between",
                 "13 5A 01 01 A1 01 94 61 00 FF 5A 01 01 F5 01 AA A1",
                 {Kind::stray, Kind::frame, Kind::stray, Kind::frame}},
        ScanCase{
            "bad_crc_then_good", "5A 01 01 A1 01 94 62 5A 01 01 F5 01 AA A1", {Kind::bad_crc, Kind::frame}},
        ScanCase{"incomplete_tail", "5A 01 01 A7 01 97 C1 5A 02 03 A7", {Kind::frame, Kind::incomplete}},
        ScanCase{"long_claim_hides_nothing", "5A 09 FF 5A 01 01 A7 01 97 C1", {Kind::stray, Kind::frame}},
        ScanCase{"short_head_tail", "00 5A 01", {Kind::stray, Kind::incomplete}}),
    [](const auto& info) { return std::string(info.param.name); });

// focusctl's reports write the kind in full, the traffic lines brief.
TEST(FrameText, ReplyKindsHaveOneNameEachAndTheAcknowledgementABriefOne) {
  // Only the acknowledgement has different full and brief names. An unknown kind prints as "kind
  // N" in both forms.
  EXPECT_EQ(reply_kind_name(protocol::kAcknowledgement, KindName::full), "acknowledgement");
  EXPECT_EQ(reply_kind_name(protocol::kAcknowledgement, KindName::brief), "ack");
  for (const KindName form : {KindName::full, KindName::brief}) {
    EXPECT_EQ(reply_kind_name(protocol::kFocusResult, form), "focus result");
    EXPECT_EQ(reply_kind_name(protocol::kRangeResult, form), "range result");
    EXPECT_EQ(reply_kind_name(0, form), "kind 0");
  }
}

// The reply payload is read as kind, status, code, then a two-byte value. Status 1 reads "ok";
// status 0 reads REFUSED for an acknowledgement and FAILED for a result. In the first case, 0x2C,
// 0x01 is read low byte first: 0x012C = 300.
TEST(FrameText, RepliesAreReadAsTheExchangesReadThem) {
  protocol::Frame frame;
  frame.direction = 0x02;
  frame.command = 0xA9;
  frame.payload = {protocol::kRangeResult, 1, 0, 0x2C, 0x01};
  EXPECT_EQ(describe_frame(frame), "single-range (A9) range result ok value 300");
  frame.payload = {protocol::kAcknowledgement, 0, 0};
  EXPECT_EQ(reply_meaning(frame), "ack REFUSED status 0 code 0");
  frame.command = 0xA1;
  frame.payload = {protocol::kFocusResult, 0, 7, 0, 0};
  EXPECT_EQ(reply_meaning(frame), "focus result FAILED status 0 code 7 value 0");
  frame.payload = {protocol::kAcknowledgement, 1};
  // A two-byte payload is too short, so the meaning is empty.
  EXPECT_EQ(reply_meaning(frame), "") << "too short to be a reply";
  frame.payload = {9, 1, 0};
  EXPECT_EQ(reply_meaning(frame), "kind 9 ok");
  // With direction 0x01 and a code missing from the catalog, describe_frame gives "command", the
  // code and the payload as hex.
  frame.direction = 0x01;
  frame.command = 0x3F;
  frame.payload = {1};
  EXPECT_EQ(describe_frame(frame), "command 3F 01");
}

}  // namespace
}  // namespace focus::text
