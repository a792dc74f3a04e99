/*
 * Opens and closes connection records and backs the C entry points that read or set their fields.
 * open_named_connection() chooses a network line or the system serial platform. open_connection()
 * then allocates the record, reserves room for messages, opens the port and sets 115200 8N1.
 * close_connection() waits out any call in progress before it closes the port and frees the
 * record. The failing open paths put back in errno the reason of the step that failed.
 */
#include "connection/device_connection.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "connection/call_guard.h"
#include "connection/timeout_profiles.h"
#include "focus.h"
#include "platform/invalid_argument.h"
#include "platform/network_line.h"

namespace focus::connection {

DeviceConnection* open_connection(platform::SerialPlatform& line, const char* name) {
  // Nothing names no port: refused before the system is asked, with the
  // reason a system call would give for such an argument.
  if (name == nullptr || name[0] == '\0') {
    platform::note_invalid_argument();
    return nullptr;
  }
  auto* connection = new (std::nothrow) DeviceConnection(line);
  if (connection == nullptr) {
    return nullptr;
  }
  // Reserving here lets later set_error() calls store messages that fit kMessageCapacity without
  // growing the string; a throw ends the open with null.
  try {
    connection->error_text.reserve(kMessageCapacity);
  } catch (...) {
    delete connection;
    return nullptr;
  }

  connection->port = line.open_port(name);
  if (connection->port == platform::kInvalidPort) {
    // Saved at once, because snprintf, set_error and delete may change errno.
    const int reason = errno;
    // snprintf truncates: a long name cannot overrun the message.
    char message[kMessageCapacity];
    std::snprintf(message, sizeof message, "打开串口失败: %s", name);
    set_error(*connection, message);
    delete connection;
    errno = reason;
    return nullptr;
  }

  // A name that opens but is no serial line (a file, /dev/null, a fifo) has
  // no line settings. Refuse it before anything is written to it.
  platform::LineSettings settings;
  if (!line.get_line_settings(connection->port, settings)) {
    const int reason = errno;
    // The port did open, so it is closed before the record is freed.
    line.close_port(connection->port);
    delete connection;
    errno = reason;
    return nullptr;
  }
  // Only these four fields change; the rest of what get_line_settings read is written back as it
  // was.
  settings.baud_rate = 115200;
  settings.byte_size = 8;
  settings.parity = platform::kNoParity;
  settings.stop_bits = platform::kOneStopBit;
  line.set_line_settings(connection->port, settings);
  line.set_timeouts(connection->port, kStandingTimeouts);
  return connection;
}

DeviceConnection* open_named_connection(const char* name) {
  std::unique_ptr<platform::SerialPlatform> network = platform::network_line_for(name);
  // For a name that is not a network one the shared system platform is used. The record keeps only
  // a pointer to its line, so on success it must also own the network line, through own_line.
  DeviceConnection* connection = open_connection(network ? *network : platform::system_platform(), name);
  if (connection != nullptr) {
    connection->own_line = std::move(network);
  } else {
    // Releasing the unopened line must not lose the open's reason.
    const int reason = errno;
    // Destroying the network line may change errno.
    network.reset();
    errno = reason;
  }
  return connection;
}

bool line_gone(const DeviceConnection& connection) {
  return connection.traced.backend().line_error(connection.port) != 0;
}

void close_connection(DeviceConnection* connection) {
  if (connection == nullptr) {
    return;
  }
  // A call waiting on another thread ends first, and leaves the library
  // before the record goes.
  await_no_call(*connection);
  if (connection->port != platform::kInvalidPort) {
    connection->platform->close_port(connection->port);
  }
  delete connection;
}

void set_error(DeviceConnection& connection, const char* message) {
  connection.error_text.assign(message);
}

}  // namespace focus::connection

extern "C" {

FOCUS_API DeviceConnection* FOCUS_CALL focus_init(const char* port_name) {
  try {
    return focus::connection::open_named_connection(port_name);
  } catch (...) {
    // Any exception that escapes the open is reported to C callers as out of memory.
    errno = ENOMEM;
    return nullptr;
  }
}

FOCUS_API void FOCUS_CALL focus_close(DeviceConnection* dev) {
  focus::connection::close_connection(dev);
}

FOCUS_API int32_t FOCUS_CALL focus_cancel(DeviceConnection* dev) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  focus::connection::cancel_call(*dev);
  return FOCUS_OK;
}

FOCUS_API const char* FOCUS_CALL focus_get_error(DeviceConnection* dev) {
  // A null handle gets a fixed text rather than a null pointer.
  return dev == nullptr ? "null handle" : dev->error_text.c_str();
}

FOCUS_API int32_t FOCUS_CALL focus_line_error(DeviceConnection* dev) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  // The backend's error code for the port; nonzero means the line is gone, as line_gone() tests.
  return dev->traced.backend().line_error(dev->port);
}

FOCUS_API int32_t FOCUS_CALL focus_last_failure(DeviceConnection* dev, FocusFailure* failure) {
  if (dev == nullptr || failure == nullptr) {
    return FOCUS_ERR_ARG;
  }
  *failure = dev->last_failure;
  return FOCUS_OK;
}

FOCUS_API int32_t FOCUS_CALL focus_set_wait_mode(DeviceConnection* dev, uint32_t mode) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  // An unknown mode leaves the setting as it was and returns FOCUS_ERR_ARG.
  switch (mode) {
    case FOCUS_WAIT_PACED: dev->wait_mode = focus::connection::WaitMode::paced; return FOCUS_OK;
    case FOCUS_WAIT_PROMPT: dev->wait_mode = focus::connection::WaitMode::prompt; return FOCUS_OK;
    default: return FOCUS_ERR_ARG;
  }
}

FOCUS_API int32_t FOCUS_CALL focus_set_reply_match(DeviceConnection* dev, uint32_t match) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  // As with the wait mode, an unknown value changes nothing.
  switch (match) {
    case FOCUS_MATCH_ANY: dev->reply_match = focus::connection::ReplyMatch::any; return FOCUS_OK;
    case FOCUS_MATCH_COMMAND: dev->reply_match = focus::connection::ReplyMatch::command; return FOCUS_OK;
    default: return FOCUS_ERR_ARG;
  }
}

}  // extern "C"
