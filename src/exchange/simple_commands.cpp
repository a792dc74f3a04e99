/*
 * Exports the device commands that need only an acknowledgement. Each extern "C" function passes
 * its command code and arguments to simple_command. simple_command checks the handle, builds the
 * request from the protocol's command table, and sends it inside recorded_exchange. It then waits
 * through wait_ack, which asks await_reply to judge each frame and turns the acknowledgement's
 * status byte into FOCUS_OK or FOCUS_ERR_DEVICE.
 */
#include "exchange/exchange.h"
#include "exchange/wait_ack.h"
#include "protocol/command_codes.h"

namespace focus::exchange {

std::int32_t wait_ack(DeviceConnection& connection, std::uint8_t command) {
  const Verdict verdict = await_reply(connection, kAckPacing, [&](const protocol::Frame& frame) -> Verdict {
    // A frame shorter than three bytes, of another kind, or one that may_answer does not tie to
    // this command returns no verdict, so it is skipped and the wait goes on.
    if (frame.payload.size() < 3 || frame.payload[0] != protocol::kAcknowledgement ||
        !may_answer(connection, frame, command)) {
      return std::nullopt;
    }
    return frame.payload[1] == protocol::kStatusAccepted ? FOCUS_OK : FOCUS_ERR_DEVICE;
  });
  // Only the case with no verdict becomes FOCUS_ERR_TIMEOUT; any other status that await_reply
  // decides is passed through unchanged.
  return verdict.value_or(FOCUS_ERR_TIMEOUT);
}

namespace {

// Test the handle, send the request the command table shapes from `values`,
// wait for its acknowledgement.
template <std::uint8_t Code, class... Values>
std::int32_t simple_command(DeviceConnection* dev, Values... values) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  // The device-code out-parameter is left untouched, because an acknowledgement carries no device
  // code to record.
  return recorded_exchange(*dev, Code, [&](std::int32_t&) {
    const protocol::RequestPayload payload = protocol::request_payload<Code>(values...);
    const std::int32_t sent = send_command(*dev, Code, payload.bytes.data(), payload.size);
    // A zero or negative send result is returned at once without waiting; only a positive byte
    // count goes on to wait for the acknowledgement.
    return sent <= 0 ? sent : wait_ack(*dev, Code);
  });
}

}  // namespace
}  // namespace focus::exchange

using focus::exchange::simple_command;
namespace codes = focus::protocol;

extern "C" {

FOCUS_API int32_t FOCUS_CALL focus_continuous_focus(DeviceConnection* dev) {
  return simple_command<codes::kContinuousFocus>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_calib_mode(DeviceConnection* dev) {
  return simple_command<codes::kCalibMode>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_calib_move(DeviceConnection* dev, int x, int y) {
  return simple_command<codes::kCalibMove>(dev, x, y);
}
FOCUS_API int32_t FOCUS_CALL focus_calib_save(DeviceConnection* dev) {
  return simple_command<codes::kCalibSave>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_laser_on(DeviceConnection* dev, int x) {
  return simple_command<codes::kLaserOn>(dev, x);
}
FOCUS_API int32_t FOCUS_CALL focus_laser_off(DeviceConnection* dev) {
  return simple_command<codes::kLaserOff>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_laser_power(DeviceConnection* dev, int x) {
  return simple_command<codes::kLaserPower>(dev, x);
}
FOCUS_API int32_t FOCUS_CALL focus_single_range(DeviceConnection* dev) {
  return simple_command<codes::kSingleRange>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_continuous_range(DeviceConnection* dev) {
  return simple_command<codes::kContinuousRange>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_lift_control(DeviceConnection* dev, int x) {
  return simple_command<codes::kLiftControl>(dev, x);
}
FOCUS_API int32_t FOCUS_CALL focus_ext_trigger_set(DeviceConnection* dev) {
  return simple_command<codes::kExtTriggerSet>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_ext_trigger_fire(DeviceConnection* dev) {
  return simple_command<codes::kExtTriggerFire>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_auto_descend(DeviceConnection* dev) {
  return simple_command<codes::kAutoDescend>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_fixed_cycle(DeviceConnection* dev, int x, int y) {
  return simple_command<codes::kFixedCycle>(dev, x, y);
}
FOCUS_API int32_t FOCUS_CALL focus_sync_time_set(DeviceConnection* dev, const SyncTime* time) {
  // This check comes before simple_command's handle check, so a null time with a null handle also
  // yields FOCUS_ERR_ARG.
  if (time == nullptr) {
    return FOCUS_ERR_ARG;
  }
  return simple_command<codes::kSyncTimeSet>(dev, time->word1, time->word2, time->word3, time->word4);
}
FOCUS_API int32_t FOCUS_CALL focus_sync_time_get(DeviceConnection* dev) {
  return simple_command<codes::kSyncTimeGet>(dev);
}
FOCUS_API int32_t FOCUS_CALL focus_power_off(DeviceConnection* dev) {
  return simple_command<codes::kPowerOff>(dev);
}

}  // extern "C"
