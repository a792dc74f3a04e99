/*
 * Encodes the device state as the 15-byte system-information payload laid out in the header, and
 * reads such a payload back as a line for the simulator's log.
 */
#include "device_state.h"

#include "protocol/little_endian.h"

namespace focus::sim {

using protocol::append_le16;
using protocol::read_le16;

protocol::Bytes sys_info_payload(const DeviceState& state) {
  protocol::Bytes out;
  out.reserve(15);
  out.push_back(state.laser_on ? 1 : 0);
  append_le16(out, state.clock[0]);
  out.push_back(state.laser_power);
  out.push_back(state.lift_position);
  out.push_back(state.calibrating ? 1 : 0);
  out.push_back(kFirmwareMajor);
  append_le16(out, state.clock[1]);
  out.push_back(kFirmwareMinor);
  // Bit 0 is trigger armed and bit 1 calibration saved; with both set the byte is 3.
  out.push_back(static_cast<std::uint8_t>((state.trigger_armed ? kFlagTriggerArmed : 0) |
                                          (state.calibration_saved ? kFlagCalibrationSaved : 0)));
  append_le16(out, state.clock[2]);
  append_le16(out, state.clock[3]);
  return out;
}

std::string sys_info_meaning(const protocol::Bytes& p) {
  // Fixed offsets up to byte 14 are read, so the payload must hold all 15 bytes; the lambda widens
  // each byte so that it prints as a number.
  const auto number = [](unsigned value) { return std::to_string(value); };
  return std::string(p[0] ? "laser on" : "laser off") + ", power " + number(p[3]) + ", lift " + number(p[4]) +
         ", calibration " + (p[5] ? "on" : "off") + ", firmware " + number(p[6]) + "." + number(p[9]) +
         ", flags " + number(p[10]) + ", clock " + number(read_le16(p, 1)) + " " + number(read_le16(p, 7)) +
         " " + number(read_le16(p, 11)) + " " + number(read_le16(p, 13));
}

}  // namespace focus::sim
