/*
 * Sends one request frame and does the single read step of every receive loop. send_command checks
 * the arguments and the line, clears the receiver and the driver's input, then writes the encoded
 * frame. read_into_receiver reads straight into the receiver's free space and notes in
 * driver_may_hold_more whether the read was filled, which lets the paced loop read again at once.
 */
#include "exchange/exchange.h"

#include "protocol/frame_receiver.h"

namespace focus::exchange {

std::int32_t send_command(DeviceConnection& connection, std::uint8_t command, const std::uint8_t* payload,
                          std::size_t size) {
  if (connection.port == platform::kInvalidPort || connection::line_gone(connection)) {
    return end_on_gone_line(connection);
  }
  // A frame states its payload length in one byte; no request of the
  // library is larger, and a wrong length byte would mislead the device.
  if (size > 255 || (payload == nullptr && size != 0)) {
    return FOCUS_ERR_ARG;
  }
  const protocol::Bytes bytes = protocol::encode_frame(protocol::make_host_frame(command, payload, size));

  // Clearing both sides first keeps replies to an earlier request from being judged as this
  // request's; the flag is reset because the purge has emptied the driver.
  connection.received.clear();
  connection.platform->purge_received(connection.port);
  connection.driver_may_hold_more = false;
  if (connection::line_gone(connection)) {
    return end_on_gone_line(connection);
  }
  // A call cancelled before its request went out sends nothing.
  if (connection::cancel_requested(connection)) {
    return FOCUS_ERR_CANCELLED;
  }
  std::uint32_t written = 0;
  connection.platform->write(connection.port, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                             written);
  // A short write on a line that has gone counts as not open rather than as a write failure.
  if (written != bytes.size() && connection::line_gone(connection)) {
    return end_on_gone_line(connection);
  }
  if (written != bytes.size()) {
    connection::set_error(connection, "串口写入失败");
    return FOCUS_ERR_WRITE;
  }
  return static_cast<std::int32_t>(written);
}

std::int32_t end_on_gone_line(DeviceConnection& connection) {
  connection::set_error(connection, connection::kNotOpenMessage);
  return FOCUS_ERR_NOT_OPEN;
}

ReadOutcome read_into_receiver(DeviceConnection& connection, std::uint32_t max_bytes) {
  protocol::FrameReceiver& received = connection.received;
  // Capped at the receiver's room: with no room the read asks for 0 bytes, and the flag below
  // stays false.
  const auto size = static_cast<std::uint32_t>(max_bytes < received.room() ? max_bytes : received.room());
  std::uint32_t count = 0;
  const bool read = connection.platform->read(connection.port, received.free_space(), size, count);
  if (read && count > 0) {
    received.commit(count < size ? count : size);
  }
  // For example, asking for 256 bytes and getting 256 sets it; getting 100 clears it.
  connection.driver_may_hold_more = read && size != 0 && count >= size;
  return ReadOutcome{read, read ? (count < size ? count : size) : 0};
}

}  // namespace focus::exchange
