/**
 * @file focus.h
 * @brief focus: host library for the laser focus device on a serial line.
 *
 * A host opens a connection with focus_init(), drives the device with the
 * command functions and releases the connection with focus_close(). Every
 * call runs on the caller's thread and blocks it until the device has
 * answered or the call's wait is over; the library keeps no state outside
 * the connection and starts no threads, except one that looks up a host
 * name for focus_init("tcp://NAME:..."), so that the open can give up on a
 * name service that does not answer (see focus_init()). One connection must
 * not serve two calls at the same time; connections on different ports
 * share nothing. Two functions may be called from another thread while a
 * call waits on the connection: focus_cancel() ends that call, and
 * focus_close() ends it and waits for it to leave the library.
 *
 * Line: 115200 baud, 8 data bits, no parity, one stop bit. Frames: 0x5A,
 * direction (0x01 from the host), payload length, command, payload,
 * CRC-16/MODBUS low byte first. All 16-bit values, on the wire and in the
 * records below, are little-endian.
 *
 * Receiving: a connection keeps the bytes that the device sent and no call
 * has consumed yet. Every call that waits for a reply searches those bytes
 * for frames by their 0x5A header, puts together frames that arrive over
 * several reads, skips stray bytes and frames whose CRC does not match, and
 * consumes only the frames up to the one that ends it; frames behind that
 * one stay for the next call.
 *
 * Matching replies to requests: every command clears what the connection
 * holds (and the driver's receive buffer) before it writes its request, so
 * what arrived before that moment is never taken for the answer. What
 * arrives after it can be: the protocol carries no request identity, and by
 * default a reply's command byte is not compared. So a frame still on its
 * way when the request is written (a late answer to an earlier call that
 * timed out) or a stream the host started and did not stop (continuous
 * focusing or ranging) can decide the next call. A host that needs more
 * turns on focus_set_reply_match(dev, FOCUS_MATCH_COMMAND).
 *
 * @anchor waits
 * Waits: each call that waits for a reply has an overall bound, measured
 * from the moment its request was written (for focus_query_result(), which
 * writes none, from its start), and in the paced mode (the default; see
 * focus_set_wait_mode()) reads at a fixed interval meanwhile:
 * - a simple command's acknowledgement: 1.5 s, 30 reads 50 ms apart;
 * - focus_query_result(): 0.5 s, 5 reads 100 ms apart;
 * - focus_read_sys_info(): 2 s, 20 reads 100 ms apart;
 * - single focus: the caller's limit (0: none; focus_single_focus() uses
 *   5000 ms), a read every 20 ms.
 *
 * Text: messages are UTF-8, several of them in Chinese.
 *
 * Calling from other languages: every export uses the C convention
 * ("cdecl"), on 32-bit x86 too, where C#, LabVIEW, Delphi and ctypes'
 * WinDLL assume stdcall unless told. The records are packed to 1 byte
 * (QueryResult 5 bytes, SysInfo 15); a caller that aligns its structures
 * (LabVIEW 64-bit clusters) passes them as byte arrays and unflattens them.
 * Strings are narrow; the library's messages are UTF-8: take
 * focus_get_error()'s result as a pointer and decode it as UTF-8. Pointers
 * the library returns are its own, never to be freed. Port names reach the
 * system unchanged: on Windows, from COM10 up, `\\.\COM10`
 * (`"\\\\.\\COM10"` in C source). A trace callback must stay valid until
 * the trace is cleared or the connection closed. docs/windows.md ("Calling
 * from other languages") gives each language's declarations.
 *
 * Every export returns one of the status codes below unless its
 * documentation says otherwise; #FOCUS_CALL spells out the convention.
 */
#ifndef FOCUS_H
#define FOCUS_H

#include <stdint.h>

/** @name Version
 * The library's version, for compile-time checks. The build takes its
 * version from these lines (CMake's project version, the shared library's
 * file name and the DLL's version resource), so they are the one place to
 * change it.
 * @{ */
/** Major version: changes only with an incompatible ABI. */
#define FOCUS_VERSION_MAJOR 1
/** Minor version: grows with every addition. */
#define FOCUS_VERSION_MINOR 2
/** Patch version: fixes only. */
#define FOCUS_VERSION_PATCH 0
/** The three numbers as text. */
#define FOCUS_VERSION_STRING "1.2.0"
/** @} */

/** @def FOCUS_API
 * Marks an export: dllimport for a Windows host, dllexport while the DLL is
 * built, nothing for the static library (define FOCUS_STATIC), default
 * visibility with GCC and Clang elsewhere. */

#if defined(_WIN32)
#if defined(FOCUS_STATIC)
#define FOCUS_API
#elif defined(FOCUS_BUILDING)
#define FOCUS_API __declspec(dllexport)
#else
#define FOCUS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define FOCUS_API __attribute__((visibility("default")))
#else
#define FOCUS_API
#endif

/** @def FOCUS_CALL
 * Every export uses the C calling convention; spelled out (__cdecl) on
 * 32-bit Windows, where a host's compiler may default to another one. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define FOCUS_CALL __cdecl
#else
#define FOCUS_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @name Status codes
 * Status codes returned by the command functions.
 * @{ */
#define FOCUS_OK 0                /**< done; for a command, the device acknowledged it */
#define FOCUS_ERR_ARG (-1)        /**< null connection handle or null record pointer */
#define FOCUS_ERR_NOT_OPEN (-5)   /**< the connection's port is not open */
#define FOCUS_ERR_DEVICE (-6)     /**< the device refused the command or reported a failure */
#define FOCUS_ERR_WRITE (-7)      /**< the request could not be written whole to the port */
#define FOCUS_ERR_TIMEOUT (-8)    /**< no fitting reply within the call's wait */
#define FOCUS_ERR_NO_MEMORY (-9)  /**< the library ran short of memory during the call */
#define FOCUS_ERR_CANCELLED (-10) /**< focus_cancel() ended the call; returned by no other call */
/** @} */

/** The status code's own name, for logs and messages. Defined here and not
 * exported: a host gets it from the header alone.
 * @param status a status code returned by a focus_ function
 * @return the code's name, such as "FOCUS_ERR_TIMEOUT"; "unknown status" for
 *         any value not listed above. A static string, never NULL. */
static inline const char* focus_status_name(int32_t status) {
  switch (status) {
    case FOCUS_OK: return "FOCUS_OK";
    case FOCUS_ERR_ARG: return "FOCUS_ERR_ARG";
    case FOCUS_ERR_NOT_OPEN: return "FOCUS_ERR_NOT_OPEN";
    case FOCUS_ERR_DEVICE: return "FOCUS_ERR_DEVICE";
    case FOCUS_ERR_WRITE: return "FOCUS_ERR_WRITE";
    case FOCUS_ERR_TIMEOUT: return "FOCUS_ERR_TIMEOUT";
    case FOCUS_ERR_NO_MEMORY: return "FOCUS_ERR_NO_MEMORY";
    case FOCUS_ERR_CANCELLED: return "FOCUS_ERR_CANCELLED";
    default: return "unknown status";
  }
}

/** The connection behind a handle; opaque to the host. */
typedef struct DeviceConnection DeviceConnection;

/** The clock words sent by focus_sync_time_set(), in this order. */
typedef struct SyncTime {
  uint16_t word1; /**< sent first */
  uint16_t word2; /**< sent second */
  uint16_t word3; /**< sent third */
  uint16_t word4; /**< sent last */
} SyncTime;

#pragma pack(push, 1)
/** A reply frame as focus_query_result() hands it back: the first bytes of
 * the frame's payload. Packed: 5 bytes. */
typedef struct QueryResult {
  uint8_t kind;   /**< payload byte 0: 2 a focus result, 3 a range result (1 an acknowledgement) */
  uint8_t status; /**< payload byte 1: 1 accepted or succeeded */
  uint8_t code;   /**< payload byte 2: the device's error code */
  uint16_t value; /**< payload bytes 3 (low) and 4 (high); 0 when the payload has 3 or 4 bytes */
} QueryResult;

/** The device's system information: payload bytes 0 to 14 of its reply,
 * copied field by field in order. The library gives the fields no meaning.
 * Packed: 15 bytes. */
typedef struct SysInfo {
  uint8_t info1;   /**< payload byte 0 */
  uint16_t info2;  /**< payload bytes 1, 2 */
  uint8_t info3;   /**< payload byte 3 */
  uint8_t info4;   /**< payload byte 4 */
  uint8_t info5;   /**< payload byte 5 */
  uint8_t info6;   /**< payload byte 6 */
  uint16_t info7;  /**< payload bytes 7, 8 */
  uint8_t info8;   /**< payload byte 9 */
  uint8_t info9;   /**< payload byte 10 */
  uint16_t info10; /**< payload bytes 11, 12 */
  uint16_t info11; /**< payload bytes 13, 14 */
} SysInfo;
#pragma pack(pop)

/** The outcome of the last call on a connection that sent a request or
 * collected replies; see focus_last_failure(). Natural alignment, no
 * packing: 12 bytes. */
typedef struct FocusFailure {
  int32_t status;      /**< that call's result; FOCUS_OK after a success */
  int32_t device_code; /**< the device's error code from a failed completion of a single focus, 0..255;
                            -1 when the device gave none (success, refusal, timeout, any other status) */
  uint32_t command;    /**< the command code of that call's request (0xA1 for single focus, 0xF5 for the
                            system information); 0 for focus_query_result(), which sends none */
} FocusFailure;

/** @cond */
#ifdef __cplusplus
static_assert(sizeof(SyncTime) == 8, "SyncTime is 8 bytes");
static_assert(sizeof(FocusFailure) == 12, "FocusFailure is 12 bytes");
static_assert(sizeof(QueryResult) == 5, "QueryResult is 5 bytes, packed");
static_assert(sizeof(SysInfo) == 15, "SysInfo is 15 bytes, packed");
#else
typedef char focus_sync_time_is_8_bytes[(sizeof(SyncTime) == 8) ? 1 : -1];
typedef char focus_query_result_is_5_bytes[(sizeof(QueryResult) == 5) ? 1 : -1];
typedef char focus_sys_info_is_15_bytes[(sizeof(SysInfo) == 15) ? 1 : -1];
typedef char focus_failure_is_12_bytes[(sizeof(FocusFailure) == 12) ? 1 : -1];
#endif
/** @endcond */

/* ---- Connection ---------------------------------------------------------- */

/** Opens the serial port `port_name` exclusively ("/dev/ttyUSB0", "COM3";
 * on Windows, names from COM10 up need the "\\.\" prefix, which the library
 * does not add), sets it to 115200 baud 8N1 and to the standing timeouts
 * (read: interval 100, 10 ms per byte + 500; write: 10 ms per byte + 500).
 * Other line settings (flow control, modem lines) stay as the driver had
 * them. Result: a new connection handle, or NULL when the name is NULL or
 * empty, memory is short or the port cannot be opened (no such device, already in
 * use, access refused). A name that is not a serial device is refused: a
 * file, a directory, /dev/null or a fifo returns NULL with errno ENOTTY
 * (a directory: EISDIR) / GetLastError() from GetCommState, even when
 * another program holds it locked, and nothing is written to it. On POSIX a
 * line that another connection or program holds (flock, or the exclusive
 * flag TIOCEXCL, which the library checks itself since it does not stop
 * root) returns NULL with errno EBUSY, for root too, before anything is
 * written or any setting changed. After NULL, errno (POSIX) or
 * GetLastError() (Windows) holds the operating system's reason; a NULL or
 * empty name, refused before the system is asked, sets errno to EINVAL and,
 * on Windows, GetLastError() to ERROR_INVALID_PARAMETER.
 *
 * Over the network, two more forms of name reach a serial device server
 * (such as ser2net) instead of a port of this machine:
 * - "tcp://HOST:PORT": the protocol's bytes on a TCP connection and nothing
 *   else (a server's raw mode);
 * - "rfc2217://HOST:PORT": telnet with the COM port control option
 *   (RFC 2217). The library asks for binary mode both ways and sets the
 *   server's port to 115200 baud 8N1 with no flow control (unlike a serial
 *   port, whose flow control stays as the driver had it); it waits, within
 *   the bound below, for the server's answers, and a server that leaves a
 *   request unanswered still yields a connection. 0xFF data bytes are
 *   doubled on the way out and undoubled on the way in; telnet commands
 *   in the received bytes are removed.
 * HOST is a name, an IPv4 address or an IPv6 address in brackets
 * ("tcp://[::1]:4001"); PORT is 1 to 65535. The connection has TCP_NODELAY
 * set, never raises SIGPIPE and is not inherited by child processes. The
 * whole of focus_init() on such a name (name lookup, connect and, for
 * rfc2217, the negotiation) ends within #FOCUS_NETWORK_OPEN_BOUND_MS, even
 * when the name service does not answer; a name lookup still running then
 * is abandoned on a helper thread, which ends with the lookup. From then
 * on the library stays loaded until the process ends (dlclose() and
 * FreeLibrary() leave it), since that thread runs its code. Such a name
 * never touches the file system. On failure, NULL with errno (POSIX; on
 * Windows errno as below and GetLastError() the Winsock code):
 *   connection refused         ECONNREFUSED / WSAECONNREFUSED
 *   the bound reached          ETIMEDOUT / WSAETIMEDOUT
 *   unknown host               ENOENT / WSAHOST_NOT_FOUND
 *   malformed name or port     EINVAL / ERROR_INVALID_PARAMETER
 *   closed during negotiation  ECONNRESET / WSAECONNRESET
 *   rfc2217 refused by server  EPROTO / WSAEPROTONOSUPPORT
 * Other failures of the system's calls leave their own code. Every other
 * name is a serial port, as above. On Windows the first network
 * focus_init() starts Winsock (WSAStartup) and each focus_close() of a
 * network connection balances it (WSACleanup); a host that uses only serial
 * ports never loads Winsock's state.
 * @param port_name the port's name, a NUL-terminated string; on Windows in
 *        the ANSI code page, as CreateFileA takes it (a name with
 *        characters outside that code page cannot be opened by this call)
 * @return a new connection handle, or NULL as described above */
FOCUS_API DeviceConnection* FOCUS_CALL focus_init(const char* port_name);

/** The bound of focus_init() on a "tcp://" or "rfc2217://" name, in ms. */
#define FOCUS_NETWORK_OPEN_BOUND_MS 5000
/** The bound of focus_close() on a network line, in ms. */
#define FOCUS_NETWORK_CLOSE_BOUND_MS 1000

/** Closes the port and releases the connection; sends nothing. NULL is
 * accepted and does nothing. The handle is dead afterwards. On POSIX it
 * clears the line's exclusive flag only when this connection set it. On a
 * network line it closes the socket without lingering: it returns at once,
 * within #FOCUS_NETWORK_CLOSE_BOUND_MS. Called from another thread while a
 * call waits on the connection, it cancels that call (see focus_cancel())
 * and returns only once the call has returned FOCUS_ERR_CANCELLED (or its
 * own result, when it was ending anyway) and left the library; the handle
 * is dead from then on for both threads. A call begun after focus_close()
 * was called uses a dead handle.
 * @param dev the connection, or NULL */
FOCUS_API void FOCUS_CALL focus_close(DeviceConnection* dev);

/** Ends the call that waits on the connection in another thread: that call
 * returns FOCUS_ERR_CANCELLED at once, from whichever wait it was in (the
 * acknowledgement, a single focus, a query, the system information, a
 * paced sleep), or without writing its request when it had not written it
 * yet. FOCUS_ERR_CANCELLED is returned only by a cancelled call. A call
 * whose answer arrived as the cancel came returns either its own result or
 * FOCUS_ERR_CANCELLED, whole: a record is filled only with FOCUS_OK. A
 * cancel when no call is in progress does nothing, and no later call is
 * affected by it. The connection stays usable; what the device sends later
 * for the cancelled request is taken as any late frame (see "Matching
 * replies to requests"). The cancelled call stores no message and is
 * noted in the failure record like any other result. focus_init() cannot
 * be cancelled (its own bound holds). Safe to call from any thread; on
 * POSIX it is async-signal-safe, so a SIGINT handler may call it.
 *
 * The wait ends through the system's own wake-up (a descriptor polled with
 * the line on POSIX and on network lines; CancelIoEx on a serial port's
 * read and an event in place of the sleeps on Windows), not by polling: on
 * Linux the cancelled call typically returns within a tenth of a
 * millisecond, on a pseudo-terminal and on TCP, in both wait modes; with
 * two processes busy on a two-core host, 99 in 100 within about 20 ms (the
 * benchmark focus_cancel_latency measures it). On Windows the paced
 * sleeps wait on an event and a serial read is ended with CancelIoEx and
 * CancelSynchronousIo; since Wine honours neither for a synchronous serial
 * read, a prompt-mode read that waits longer than 20 ms is made of reads of
 * at most 20 ms each, the cancel tested between them (so a cancel there
 * takes up to about 20 ms), and so are a "tcp://" or "rfc2217://" line's
 * waits on Windows.
 * @param dev the connection
 * @return FOCUS_OK, whether or not a call was in progress; FOCUS_ERR_ARG for
 *         a NULL dev */
FOCUS_API int32_t FOCUS_CALL focus_cancel(DeviceConnection* dev);

/** The connection's last error message. A message stays until a later
 * failure replaces it; success never clears it.
 * @param dev the connection, or NULL
 * @return the message (UTF-8, never NULL; empty for a fresh connection), or
 *         "null handle" for NULL. The pointer is valid until the next
 *         message is stored or the connection is closed. The text may
 *         therefore belong to an earlier call; focus_last_failure() tells
 *         what the last call did. */
FOCUS_API const char* FOCUS_CALL focus_get_error(DeviceConnection* dev);

/** Copies the connection's failure record into *failure: the outcome of the
 * last call on this connection that sent a request or collected replies.
 *
 * Updated by: every simple command, focus_single_focus(),
 * focus_single_focus_timeout(), focus_single_focus_result(),
 * focus_query_result() and focus_read_sys_info(), whatever their result
 * (FOCUS_OK, FOCUS_ERR_DEVICE, FOCUS_ERR_TIMEOUT, FOCUS_ERR_NOT_OPEN,
 * FOCUS_ERR_WRITE, FOCUS_ERR_NO_MEMORY), except when they return
 * FOCUS_ERR_ARG: such a call sends and reads nothing and leaves the record
 * as it was. Not updated by the other exports.
 *
 * A success clears it: status FOCUS_OK, device_code -1, command the call's.
 * device_code is set only when a single focus ended on a completion that
 * reports a failure (the N of "单次对焦失败，设备错误码:N"); a refusal,
 * a timeout or a failed write reads -1. A fresh connection reads
 * {FOCUS_OK, -1, 0}. Unlike focus_get_error(), the record always describes
 * the last such call, never an earlier one. Touches neither the port nor
 * the error text.
 * @param dev the connection
 * @param failure where the record is copied
 * @return FOCUS_OK; FOCUS_ERR_ARG for a NULL dev or failure (nothing
 *         written). */
FOCUS_API int32_t FOCUS_CALL focus_last_failure(DeviceConnection* dev, FocusFailure* failure);

/** The system's code that ended the connection's line, 0 while the line is
 * fine: a host tells "the line is gone" from "the device did not answer"
 * without reading the message.
 *
 * A network line ("tcp://", "rfc2217://"; see focus_init()) is gone when
 * the server closed the connection or reset it, or a read or write on it
 * failed. A serial line is gone when its device went (a USB adapter pulled
 * out, the other end of a pseudo-terminal pair closed): on POSIX a read or
 * write failing with EIO, ENXIO or ENODEV, or the tty reporting a hang-up
 * (ENODEV); on Windows ReadFile or WriteFile failing, or ClearCommError
 * after a read that came back empty, with ERROR_ACCESS_DENIED,
 * ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_DEVICE_NOT_CONNECTED,
 * ERROR_GEN_FAILURE, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE,
 * ERROR_NOT_READY (Wine's code for a pseudo-terminal whose other end
 * closed), or ERROR_OPERATION_ABORTED that no focus_cancel() caused (the
 * code is that error). A transient failure (EINTR, EAGAIN) is not a line gone. The call in progress then ends
 * at once, not at the end of its wait, with FOCUS_ERR_NOT_OPEN and the message "串口未打开" (the not-open
 * status and its one message, for focus_query_result() too), after the frames that arrived before the line
 * went have been judged; every later call returns FOCUS_ERR_NOT_OPEN with that message without writing
 * anything. The code: ECONNRESET when the peer closed or reset the connection, EPIPE or another errno from a
 * failed send or receive (POSIX); the Winsock code (WSAECONNRESET, ...) on Windows. A line once gone stays
 * gone; close the connection and open a new one (the same name opens again once the device is back). Touches
 * neither the port nor the error text.
 * @param dev the connection
 * @return the code, 0 while the line is fine; FOCUS_ERR_ARG for a NULL dev */
FOCUS_API int32_t FOCUS_CALL focus_line_error(DeviceConnection* dev);

/** @name Wait modes
 * How a connection waits for replies; see focus_set_wait_mode().
 * @{ */
#define FOCUS_WAIT_PACED 0  /**< the default: the timing described for each call */
#define FOCUS_WAIT_PROMPT 1 /**< a wait ends as soon as the frame that decides it is complete */
/** @} */

/** Chooses how the calls on this connection wait for the device's replies,
 * from the next call on. A new connection is FOCUS_WAIT_PACED.
 *
 * FOCUS_WAIT_PACED: each wait reads what has arrived at the fixed interval
 * of its call (@ref waits "Waits") and sleeps in between, on a schedule
 * kept by the clock from the moment the request was written, so a reply is
 * seen at the next read after it arrived. This is the pacing the device is
 * known to work with.
 *
 * FOCUS_WAIT_PROMPT: each read blocks until bytes arrive or the call's
 * bound is reached, and the call returns as soon as the frame that decides
 * it is complete; the thread sleeps in the operating system meanwhile.
 *
 * The mode does not change the bytes written, the frames taken, the
 * results, the messages stored or each call's bound. In both modes a read
 * that came back full is followed by the next at once, so a stream is taken
 * off the line as fast as it arrives. The port's timeouts are set back to
 * what they were on every way out of a call. The timeout records each mode
 * reads under, on Windows and on Linux, are in docs/c-api.md ("Paced or
 * prompt waits"); a trace reports the record the port got. Touches neither
 * the port nor the error text.
 * @param dev the connection
 * @param mode #FOCUS_WAIT_PACED or #FOCUS_WAIT_PROMPT
 * @return FOCUS_OK; FOCUS_ERR_ARG for a NULL handle or a mode other than
 *         the two above (the mode is then unchanged). */
FOCUS_API int32_t FOCUS_CALL focus_set_wait_mode(DeviceConnection* dev, uint32_t mode);

/** @name Reply matching
 * Which replies may decide a call; see focus_set_reply_match().
 * @{ */
#define FOCUS_MATCH_ANY 0     /**< the default: the rule each call describes */
#define FOCUS_MATCH_COMMAND 1 /**< and the reply's command byte equals the request's */
/** @} */

/** Chooses, from the next call on, which replies may decide the calls on this
 * connection. A new connection is FOCUS_MATCH_ANY.
 *
 * FOCUS_MATCH_ANY: a reply decides a call by its kind, status and length
 * alone, as each call below describes; its command byte is not looked at.
 *
 * FOCUS_MATCH_COMMAND: an acknowledgement, a refusal or a completion
 * decides a command, and a reply of 15 payload bytes or more decides
 * focus_read_sys_info(), only when its command byte equals the request's
 * (0xF5 for the system information). Any other frame is passed over, as
 * frames of other kinds are, and consumed; the wait and its bound are the
 * same. focus_query_result() sends no request and collects results as
 * before, whatever their command byte.
 *
 * Touches neither the port nor the error text.
 * @param dev the connection
 * @param match #FOCUS_MATCH_ANY or #FOCUS_MATCH_COMMAND
 * @return FOCUS_OK; FOCUS_ERR_ARG for a NULL handle or a value other than
 *         the two above (the setting is then unchanged). */
FOCUS_API int32_t FOCUS_CALL focus_set_reply_match(DeviceConnection* dev, uint32_t match);

/* ---- Simple commands ---------------------------------------------------- */

/** @name Simple commands
 * Each sends one request and waits for the device's acknowledgement
 * within the bound of @ref waits "Waits". Value arguments are sent as their low 8 or 16 bits,
 * unchecked, as each function says: a value out of that range is not
 * refused but cut (for an 8-bit argument, 300 is sent as 44 and -1 as 255).
 * Results: FOCUS_OK the device accepted; FOCUS_ERR_DEVICE it refused (any
 * acknowledgement status other than 1); FOCUS_ERR_TIMEOUT no acknowledgement;
 * FOCUS_ERR_ARG a NULL handle (nothing sent); FOCUS_ERR_NOT_OPEN with
 * "串口未打开"; FOCUS_ERR_WRITE with "串口写入失败" when the port took fewer
 * bytes than the request within the write timeout (no wait follows);
 * FOCUS_ERR_NO_MEMORY. Only FOCUS_ERR_NOT_OPEN and FOCUS_ERR_WRITE store a
 * message (short of memory, there may be none to store one with).
 * @{ */

/** Command 0xA2, payload 01: start continuous focusing; results are collected
 * with focus_query_result().
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_continuous_focus(DeviceConnection* dev);
/** Command 0xA3, payload 01: enter calibration mode.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_calib_mode(DeviceConnection* dev);
/** Command 0xA4, payload lo(x), lo(y), hi(y): calibration move.
 * @param dev the connection
 * @param x sent as lo(x): bits 0-7
 * @param y sent as lo(y), hi(y): bits 0-15
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_calib_move(DeviceConnection* dev, int x, int y);
/** Command 0xA5, payload 01: save the calibration.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_calib_save(DeviceConnection* dev);
/** Command 0xA6, payload 01, lo(x): switch the laser on.
 * @param dev the connection
 * @param x the power, sent as lo(x): bits 0-7
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_laser_on(DeviceConnection* dev, int x);
/** Command 0xA7, payload 01: switch the laser off.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_laser_off(DeviceConnection* dev);
/** Command 0xA8, payload 01, lo(x): set the laser power.
 * @param dev the connection
 * @param x the power, sent as lo(x): bits 0-7
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_laser_power(DeviceConnection* dev, int x);
/** Command 0xA9, payload 01: measure the range once; the result is collected
 * with focus_query_result(), even when it arrived with the acknowledgement.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_single_range(DeviceConnection* dev);
/** Command 0xAA, payload 01: start continuous ranging; results are collected
 * with focus_query_result().
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_continuous_range(DeviceConnection* dev);
/** Command 0xAB, payload lo(x): move the lift.
 * @param dev the connection
 * @param x sent as lo(x): bits 0-7
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_lift_control(DeviceConnection* dev, int x);
/** Command 0xAC, payload 01: arm the external trigger.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_ext_trigger_set(DeviceConnection* dev);
/** Command 0xAD, payload 01: fire the external trigger.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_ext_trigger_fire(DeviceConnection* dev);
/** Command 0xC1, payload 01: automatic descent.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_auto_descend(DeviceConnection* dev);
/** Command 0xC2, payload 01, lo(x), hi(x), lo(y), hi(y): run the fixed cycle.
 * @param dev the connection
 * @param x sent as lo(x), hi(x): bits 0-15
 * @param y sent as lo(y), hi(y): bits 0-15
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_fixed_cycle(DeviceConnection* dev, int x, int y);
/** Command 0xC6, payload 01 then the four words of *time, each low byte
 * first. FOCUS_ERR_ARG also for a NULL time (nothing sent).
 * @param dev the connection
 * @param time the four clock words, all 16 bits of each sent; not NULL
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_sync_time_set(DeviceConnection* dev, const SyncTime* time);
/** Command 0xC7, payload 01: ask for the device's clock; returns only the
 * outcome of the acknowledgement.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_sync_time_get(DeviceConnection* dev);
/** Command 0xD1, payload 01: power the device off.
 * @param dev the connection
 * @return the status, as for every simple command (above) */
FOCUS_API int32_t FOCUS_CALL focus_power_off(DeviceConnection* dev);
/** @} */

/* ---- Single focus ------------------------------------------------------- */

/** @name Single focus
 * Sends command 0xA1 (5A 01 01 A1 01 94 61) and waits for the completion of
 * the focus run, reading at the interval of @ref waits "Waits".
 * Acknowledgements that accept are passed over. The limit runs from the
 * moment the request was written; in the paced mode it is tested before
 * each read, so a read begun before it (at most one interval, plus a late
 * wake-up) still decides.
 * Results: FOCUS_OK the run succeeded; FOCUS_ERR_DEVICE with
 * "单次对焦失败，设备错误码:N" (N the device's error code) when the run
 * failed, or with "单次对焦被设备拒绝" when the device refused it;
 * FOCUS_ERR_TIMEOUT with "单次对焦等待超时"; FOCUS_ERR_ARG for NULL;
 * FOCUS_ERR_NOT_OPEN, FOCUS_ERR_WRITE, FOCUS_ERR_NO_MEMORY as for the simple
 * commands. Success leaves an earlier message in place.
 * @{ */

/** Single focus with the default limit (@ref waits "Waits").
 * @param dev the connection
 * @return the status, as for every single focus (above) */
FOCUS_API int32_t FOCUS_CALL focus_single_focus(DeviceConnection* dev);
/** Single focus with a limit of timeout_ms milliseconds.
 * @param dev the connection
 * @param timeout_ms the limit; 0 waits without a limit until the device
 *        decides. 4294967295 is a limit (about 49.7 days), not "no limit".
 *        It is not sent.
 * @return the status, as for every single focus (above) */
FOCUS_API int32_t FOCUS_CALL focus_single_focus_timeout(DeviceConnection* dev, uint32_t timeout_ms);

/** focus_single_focus_timeout() that also hands back the completion: the
 * same request, waits, results, messages and timeouts. When a completion
 * decides the call (FOCUS_OK, or FOCUS_ERR_DEVICE for a failed run),
 * *result is filled from that frame as focus_query_result() fills it from a
 * result frame: kind 2, status, code, and value from payload bytes 3 and 4
 * (0 when the completion has 3 or 4 payload bytes); on a failed run code is
 * the device's error code. On a refusal (FOCUS_ERR_DEVICE with
 * "单次对焦被设备拒绝"), FOCUS_ERR_TIMEOUT or any other result *result is
 * untouched. The completion is consumed: a later focus_query_result() does
 * not see it again.
 * @param dev the connection
 * @param timeout_ms the limit, as for focus_single_focus_timeout(); not sent
 * @param result where the completion is copied
 * @return the status, as for every single focus (above); FOCUS_ERR_ARG also
 *         for a NULL result (nothing sent, *result untouched) */
FOCUS_API int32_t FOCUS_CALL focus_single_focus_result(DeviceConnection* dev, uint32_t timeout_ms,
                                                       QueryResult* result);
/** @} */

/* ---- Results and system information ------------------------------------ */

/** Sends nothing: collects the next focus or range result (kind 2 or 3) that
 * the device has sent, from what the connection holds first, then over its
 * wait (@ref waits "Waits"). Results are returned in
 * the order the device sent them; none is dropped between calls. *result is written by
 * every well-formed reply of at least 3 payload bytes met on the way, so
 * after FOCUS_ERR_TIMEOUT it may hold an acknowledgement, or be untouched.
 * Stores no message.
 * @param dev the connection
 * @param result receives the result; not NULL
 * @return FOCUS_OK, FOCUS_ERR_ARG (NULL dev or result; nothing touched),
 *         FOCUS_ERR_TIMEOUT, FOCUS_ERR_NO_MEMORY. */
FOCUS_API int32_t FOCUS_CALL focus_query_result(DeviceConnection* dev, QueryResult* result);

/** Sends command 0xF5 (5A 01 01 F5 01 AA A1) and waits, within the bound of
 * @ref waits "Waits", for the first reply with at least 15 payload bytes, whatever its kind, status or
 * command (by default; see focus_set_reply_match()); copies payload bytes 0
 * to 14 into *info.
 * @param dev the connection
 * @param info receives the system information; not NULL
 * @return FOCUS_OK, FOCUS_ERR_ARG (nothing sent), FOCUS_ERR_NOT_OPEN,
 *         FOCUS_ERR_WRITE, FOCUS_ERR_TIMEOUT, FOCUS_ERR_NO_MEMORY; *info is
 *         untouched unless the result is FOCUS_OK. */
FOCUS_API int32_t FOCUS_CALL focus_read_sys_info(DeviceConnection* dev, SysInfo* info);

/* ---- Traffic trace ------------------------------------------------------ */

/** @name Traffic trace
 * An opt-in view of every platform call a connection makes on its port, for
 * seeing what goes over the line while a device is commissioned or a call
 * times out. Tracing changes nothing the calls do: without a trace the
 * connection makes exactly the platform calls it always makes.
 *
 * The events, with what `bytes` and `count` hold:
 *   FOCUS_TRACE_WRITE         the bytes the port took (WriteFile)
 *   FOCUS_TRACE_READ          the bytes a read returned (ReadFile); a read
 *                             that returned nothing is not reported
 *   FOCUS_TRACE_PURGE         received bytes discarded (PurgeComm); none
 *   FOCUS_TRACE_TIMEOUTS      timeouts set (SetCommTimeouts); 20 bytes, the
 *                             five values of the record (read interval, read
 *                             multiplier, read constant, write multiplier,
 *                             write constant), each 4 bytes low byte first
 *   FOCUS_TRACE_GET_TIMEOUTS  timeouts read (GetCommTimeouts); 20 bytes as
 *                             above, or none when the read failed
 *   FOCUS_TRACE_SLEEP         a wait before a read (Sleep); 4 bytes, the ms
 *                             low byte first
 *   FOCUS_TRACE_CLOSE         the port closed by focus_close(); none
 * Reads of the millisecond clock are not reported; every event carries it.
 * On a network line ("tcp://", "rfc2217://") the events are the same and
 * mean the same for the protocol's bytes: WRITE and READ carry the
 * device's bytes as the library wrote and took them (for rfc2217 before
 * 0xFF is doubled and after telnet commands are removed: never the telnet
 * bytes themselves); PURGE is the discarding of what the socket had
 * received; TIMEOUTS and GET_TIMEOUTS the record the line honours as a
 * serial port would (the records of Linux, whatever the system); CLOSE the
 * socket closed.
 * Events of later versions get new numbers: ignore the ones you do not know.
 * @{ */
#define FOCUS_TRACE_WRITE 1u        /**< the bytes the port took */
#define FOCUS_TRACE_READ 2u         /**< the bytes a read returned */
#define FOCUS_TRACE_PURGE 3u        /**< received bytes discarded */
#define FOCUS_TRACE_TIMEOUTS 4u     /**< timeouts set */
#define FOCUS_TRACE_GET_TIMEOUTS 5u /**< timeouts read */
#define FOCUS_TRACE_SLEEP 6u        /**< a wait before a read */
#define FOCUS_TRACE_CLOSE 7u        /**< the port closed */

/** Receives one event: `user` as given to focus_set_trace(), the event, its
 * bytes (NULL when count is 0; valid only during the callback) and the
 * system's millisecond tick when the platform call returned. */
typedef void(FOCUS_CALL* focus_trace_fn)(void* user, uint32_t event, const uint8_t* bytes, uint32_t count,
                                         uint64_t tick_ms);

/** Sets the trace of a connection: from now on `fn` is called with `user`
 * after every platform call the connection makes on its port, in the order
 * of the calls; a NULL fn turns the trace off. A later call replaces the
 * earlier trace. The callback runs on the caller's thread, inside the
 * library call that made the platform call, which waits for it: it must
 * return (not throw or longjmp) and must not call the library for the same
 * connection; it may call for other connections.
 * @param dev the connection
 * @param fn the callback, or NULL to turn the trace off
 * @param user handed to every call of fn
 * @return FOCUS_OK; FOCUS_ERR_ARG for a NULL dev. */
FOCUS_API int32_t FOCUS_CALL focus_set_trace(DeviceConnection* dev, focus_trace_fn fn, void* user);

/** Captures a connection's line to a file Wireshark opens: from now on every
 * write (the bytes the port took) and every read that returned bytes is
 * appended to `path` as a pcapng packet of link type 250
 * (LINKTYPE_RTAC_SERIAL), whose header gives the direction (event type 1:
 * the host wrote, 2: the host read) and the time in microseconds of the
 * library's own clock (the system's time when the capture began, then a
 * steady clock). The library writes only the file named here: it creates
 * it, or empties an existing one, and writes and flushes each packet as it
 * comes, so memory stays bounded and a crash loses at most the last packet.
 * A capture and a trace (focus_set_trace) work together: each sees every
 * call. Bytes a request's purge discards were never read and are not
 * captured; in paced mode a read returns bytes up to one interval after
 * they arrived, and is timed when it returned.
 * When the next packet would take the file beyond `limit_bytes` (0: no
 * limit) or a write fails, the capture stops there (the file stays a valid
 * capture of what came before) and the calls go on uncaptured.
 * A later call replaces the earlier capture, closing its file; focus_close()
 * closes it too.
 * @param dev the connection
 * @param path the file to write, as the C library's fopen() takes it (on
 *        Windows in the ANSI code page), or NULL to stop
 * @param limit_bytes the largest the file may grow, 0 for no limit
 * @return FOCUS_OK; FOCUS_ERR_ARG for a NULL dev; FOCUS_ERR_WRITE when
 *         `path` cannot be created or its header written (nothing is
 *         captured; errno holds the system's reason), or, for a NULL path,
 *         when the capture it stops was cut short (errno EFBIG: at its
 *         limit; else the reason the write failed). */
FOCUS_API int32_t FOCUS_CALL focus_set_capture(DeviceConnection* dev, const char* path, uint64_t limit_bytes);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* FOCUS_H */
