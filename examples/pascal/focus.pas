{ focus: the library's exports and records for Free Pascal and Delphi.

  Every declaration of include/focus.h, one to one: read that header for
  what each call does. The records are packed as the header packs them
  (QueryResult 5 bytes, SysInfo 15, SyncTime 8, FocusFailure 12) and every
  export uses the C calling convention, on every platform: focus.h's
  FOCUS_CALL is __cdecl on 32-bit Windows and the platform's C convention
  everywhere else, which is what `cdecl` means to Free Pascal and Delphi on
  each of them. Only the library's file name differs by platform.

  Strings the library returns are UTF-8 and its own: decode them
  (UTF8ToString in Delphi, UTF8Decode or a plain string in Free Pascal),
  never free them. }
unit focus;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  FocusLibrary = 'focus.dll';
{$ELSE}
{$IFDEF DARWIN}
  FocusLibrary = 'libfocus.dylib';
{$ELSE}
  { Free Pascal links -lfocus: libfocus.so, found at run time as any shared
    library (the system's paths, LD_LIBRARY_PATH). }
  FocusLibrary = 'focus';
{$ENDIF}
{$ENDIF}

  FOCUS_VERSION_MAJOR = 1;
  FOCUS_VERSION_MINOR = 2;
  FOCUS_VERSION_PATCH = 0;
  FOCUS_VERSION_STRING = '1.2.0';

  { Status codes. }
  FOCUS_OK = 0;
  FOCUS_ERR_ARG = -1;
  FOCUS_ERR_NOT_OPEN = -5;
  FOCUS_ERR_DEVICE = -6;
  FOCUS_ERR_WRITE = -7;
  FOCUS_ERR_TIMEOUT = -8;
  FOCUS_ERR_NO_MEMORY = -9;
  FOCUS_ERR_CANCELLED = -10;

  { focus_init's bound on a tcp:// or rfc2217:// name, and focus_close's
    on such a connection. }
  FOCUS_NETWORK_OPEN_BOUND_MS = 5000;
  FOCUS_NETWORK_CLOSE_BOUND_MS = 1000;

  { focus_set_wait_mode }
  FOCUS_WAIT_PACED = 0;
  FOCUS_WAIT_PROMPT = 1;

  { focus_set_reply_match }
  FOCUS_MATCH_ANY = 0;
  FOCUS_MATCH_COMMAND = 1;

  { Trace events. }
  FOCUS_TRACE_WRITE = 1;
  FOCUS_TRACE_READ = 2;
  FOCUS_TRACE_PURGE = 3;
  FOCUS_TRACE_TIMEOUTS = 4;
  FOCUS_TRACE_GET_TIMEOUTS = 5;
  FOCUS_TRACE_SLEEP = 6;
  FOCUS_TRACE_CLOSE = 7;

type
  { A connection handle: pointer-sized, never an Integer. }
  PDeviceConnection = Pointer;

  TSyncTime = packed record
    word1: UInt16;
    word2: UInt16;
    word3: UInt16;
    word4: UInt16;
  end;
  PSyncTime = ^TSyncTime;

  TQueryResult = packed record
    kind: Byte;
    status: Byte;
    code: Byte;
    value: UInt16;
  end;
  PQueryResult = ^TQueryResult;

  TSysInfo = packed record
    info1: Byte;
    info2: UInt16;
    info3: Byte;
    info4: Byte;
    info5: Byte;
    info6: Byte;
    info7: UInt16;
    info8: Byte;
    info9: Byte;
    info10: UInt16;
    info11: UInt16;
  end;
  PSysInfo = ^TSysInfo;

  TFocusFailure = packed record
    status: Int32;
    device_code: Int32;
    command: UInt32;
  end;
  PFocusFailure = ^TFocusFailure;

  TFocusTraceFn = procedure(user: Pointer; event: UInt32; bytes: PByte; count: UInt32; tick_ms: UInt64); cdecl;

{ Connection }
function focus_init(port_name: PAnsiChar): PDeviceConnection; cdecl; external FocusLibrary;
procedure focus_close(dev: PDeviceConnection); cdecl; external FocusLibrary;
function focus_get_error(dev: PDeviceConnection): PAnsiChar; cdecl; external FocusLibrary;
function focus_last_failure(dev: PDeviceConnection; failure: PFocusFailure): Int32; cdecl; external FocusLibrary;
function focus_set_wait_mode(dev: PDeviceConnection; mode: UInt32): Int32; cdecl; external FocusLibrary;
function focus_set_reply_match(dev: PDeviceConnection; match: UInt32): Int32; cdecl; external FocusLibrary;
function focus_line_error(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
{ From another thread: ends the call waiting on dev with FOCUS_ERR_CANCELLED. }
function focus_cancel(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;

{ Simple commands }
{ generated from the command table by scripts/generate_command_surfaces.py: begin }
function focus_continuous_focus(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_calib_mode(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_calib_move(dev: PDeviceConnection; x: Int32; y: Int32): Int32; cdecl; external FocusLibrary;
function focus_calib_save(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_laser_on(dev: PDeviceConnection; x: Int32): Int32; cdecl; external FocusLibrary;
function focus_laser_off(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_laser_power(dev: PDeviceConnection; x: Int32): Int32; cdecl; external FocusLibrary;
function focus_single_range(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_continuous_range(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_lift_control(dev: PDeviceConnection; x: Int32): Int32; cdecl; external FocusLibrary;
function focus_ext_trigger_set(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_ext_trigger_fire(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_auto_descend(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_fixed_cycle(dev: PDeviceConnection; x: Int32; y: Int32): Int32; cdecl; external FocusLibrary;
function focus_sync_time_get(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_power_off(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
{ generated from the command table: end }
function focus_sync_time_set(dev: PDeviceConnection; time: PSyncTime): Int32; cdecl; external FocusLibrary;

{ Single focus }
function focus_single_focus(dev: PDeviceConnection): Int32; cdecl; external FocusLibrary;
function focus_single_focus_timeout(dev: PDeviceConnection; timeout_ms: UInt32): Int32; cdecl; external FocusLibrary;
function focus_single_focus_result(dev: PDeviceConnection; timeout_ms: UInt32; result: PQueryResult): Int32; cdecl;
  external FocusLibrary;

{ Results and system information }
function focus_query_result(dev: PDeviceConnection; result: PQueryResult): Int32; cdecl; external FocusLibrary;
function focus_read_sys_info(dev: PDeviceConnection; info: PSysInfo): Int32; cdecl; external FocusLibrary;

{ Traffic trace: fn must stay valid until the trace is cleared or the
  connection closed. }
function focus_set_trace(dev: PDeviceConnection; fn: TFocusTraceFn; user: Pointer): Int32; cdecl;
  external FocusLibrary;

{ Capture to a pcapng file the library writes (nil path: stop). }
function focus_set_capture(dev: PDeviceConnection; path: PAnsiChar; limit_bytes: UInt64): Int32; cdecl;
  external FocusLibrary;

implementation

end.
