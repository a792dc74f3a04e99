{ examples/pascal/focus.pas against libfocus.so and two simulators: PLAIN
  answers everything, FAULTY runs with --fail-code 7 --refuse laser-off.
  Every record goes through the library both ways, and each value read back
  shows whether its fields sit at the offsets the library uses.

    focus_unit_test PLAIN FAULTY }
program focus_unit_test;

{$MODE OBJFPC}{$H+}

uses
  SysUtils, focus;

var
  Failures: Integer = 0;
  TraceEvents: Integer = 0;
  TracedWrite: array [0 .. 15] of Byte;
  TracedWriteCount: UInt32 = 0;

procedure Check(Condition: Boolean; const What: string);
begin
  if Condition then
    WriteLn('ok    ', What)
  else
  begin
    WriteLn('FAIL  ', What);
    Inc(Failures);
  end;
end;

procedure CheckFailure(Dev: PDeviceConnection; Status, DeviceCode: Int32; Command: UInt32; const What: string);
var
  Failure: TFocusFailure;
begin
  FillChar(Failure, SizeOf(Failure), $EE);
  Check(focus_last_failure(Dev, @Failure) = FOCUS_OK, What + ': focus_last_failure');
  Check((Failure.status = Status) and (Failure.device_code = DeviceCode) and (Failure.command = Command),
    Format('%s: failure record {%d, %d, 0x%x} is {%d, %d, 0x%x}',
    [What, Failure.status, Failure.device_code, Failure.command, Status, DeviceCode, Command]));
end;

{ A trace callback in the C convention: keeps the first write it sees. }
procedure OnTrace(User: Pointer; Event: UInt32; Bytes: PByte; Count: UInt32; Tick: UInt64); cdecl;
begin
  if User <> @TraceEvents then
    Exit;
  Inc(TraceEvents);
  if (Event = FOCUS_TRACE_WRITE) and (TracedWriteCount = 0) and (Count <= Length(TracedWrite)) then
  begin
    Move(Bytes^, TracedWrite[0], Count);
    TracedWriteCount := Count;
  end;
end;

procedure CheckLayouts;
var
  Info: TSysInfo;
  Failure: TFocusFailure;
begin
  Check(SizeOf(TSyncTime) = 8, 'TSyncTime is 8 bytes');
  Check(SizeOf(TQueryResult) = 5, 'TQueryResult is 5 bytes');
  Check(SizeOf(TSysInfo) = 15, 'TSysInfo is 15 bytes');
  Check(SizeOf(TFocusFailure) = 12, 'TFocusFailure is 12 bytes');
  Check((PtrUInt(@Info.info7) - PtrUInt(@Info) = 7) and (PtrUInt(@Info.info11) - PtrUInt(@Info) = 13),
    'TSysInfo: info7 at 7, info11 at 13');
  Check(PtrUInt(@Failure.command) - PtrUInt(@Failure) = 8, 'TFocusFailure: command at 8');
end;

procedure RunPlain(const Port: AnsiString);
var
  Dev: PDeviceConnection;
  Clock: TSyncTime;
  Info: TSysInfo;
  Reply, Stream: TQueryResult;
  I, Collected: Integer;
begin
  Dev := focus_init(PAnsiChar(Port));
  Check(Dev <> nil, 'focus_init opens the simulator''s port');
  if Dev = nil then
    Exit;
  CheckFailure(Dev, FOCUS_OK, -1, 0, 'a fresh connection');
  Check(focus_get_error(Dev)^ = #0, 'a fresh connection has no message');
  Check(focus_set_wait_mode(Dev, FOCUS_WAIT_PROMPT) = FOCUS_OK, 'focus_set_wait_mode prompt');
  Check(focus_set_wait_mode(Dev, 2) = FOCUS_ERR_ARG, 'focus_set_wait_mode refuses mode 2');
  Check(focus_set_reply_match(Dev, FOCUS_MATCH_COMMAND) = FOCUS_OK, 'focus_set_reply_match command');

  Check(focus_set_trace(Dev, @OnTrace, @TraceEvents) = FOCUS_OK, 'focus_set_trace');
  Check(focus_laser_on(Dev, 80) = FOCUS_OK, 'focus_laser_on 80');
  Check(focus_set_trace(Dev, nil, nil) = FOCUS_OK, 'focus_set_trace off');
  Check(TraceEvents > 0, 'the trace saw the platform calls');
  { 5A 01 02 A6 01 50 CRC CRC: the laser-on request, seen by the callback. }
  Check((TracedWriteCount = 8) and (TracedWrite[0] = $5A) and (TracedWrite[3] = $A6) and (TracedWrite[5] = 80),
    'the trace''s first write is the laser-on request');
  CheckFailure(Dev, FOCUS_OK, -1, $A6, 'laser on');

  Check(focus_laser_power(Dev, 42) = FOCUS_OK, 'focus_laser_power 42');
  Check(focus_lift_control(Dev, 5) = FOCUS_OK, 'focus_lift_control 5');
  Check(focus_calib_mode(Dev) = FOCUS_OK, 'focus_calib_mode');
  Check(focus_calib_move(Dev, 300, -2) = FOCUS_OK, 'focus_calib_move');
  Check(focus_calib_save(Dev) = FOCUS_OK, 'focus_calib_save');
  Check(focus_ext_trigger_set(Dev) = FOCUS_OK, 'focus_ext_trigger_set');
  Check(focus_ext_trigger_fire(Dev) = FOCUS_OK, 'focus_ext_trigger_fire');
  Check(focus_fixed_cycle(Dev, 1000, 2000) = FOCUS_OK, 'focus_fixed_cycle');
  Clock.word1 := $1234;
  Clock.word2 := $ABCD;
  Clock.word3 := $0102;
  Clock.word4 := $FEDC;
  Check(focus_sync_time_set(Dev, @Clock) = FOCUS_OK, 'focus_sync_time_set');
  Check(focus_sync_time_set(Dev, nil) = FOCUS_ERR_ARG, 'focus_sync_time_set refuses nil');
  Check(focus_sync_time_get(Dev) = FOCUS_OK, 'focus_sync_time_get');

  { The simulator reports its state: laser, power, lift and the four clock
    words at their payload offsets. }
  FillChar(Info, SizeOf(Info), 0);
  Check(focus_read_sys_info(Dev, @Info) = FOCUS_OK, 'focus_read_sys_info');
  Check((Info.info1 = 1) and (Info.info3 = 42) and (Info.info4 = 5),
    Format('sys info: laser %d power %d lift %d', [Info.info1, Info.info3, Info.info4]));
  Check((Info.info2 = $1234) and (Info.info7 = $ABCD) and (Info.info10 = $0102) and (Info.info11 = $FEDC),
    Format('sys info: clock words %x %x %x %x come back as sent', [Info.info2, Info.info7, Info.info10, Info.info11]));
  CheckFailure(Dev, FOCUS_OK, -1, $F5, 'sys info');

  { Single focus: the simulator reads 1000 + 4 * lift, give or take 2. }
  Check(focus_single_focus(Dev) = FOCUS_OK, 'focus_single_focus');
  Check(focus_single_focus_timeout(Dev, 5000) = FOCUS_OK, 'focus_single_focus_timeout');
  FillChar(Reply, SizeOf(Reply), 0);
  Check(focus_single_focus_result(Dev, 5000, @Reply) = FOCUS_OK, 'focus_single_focus_result');
  Check((Reply.kind = 2) and (Reply.status = 1) and (Reply.code = 0),
    Format('single focus completion: kind %d status %d code %d', [Reply.kind, Reply.status, Reply.code]));
  Check(Abs(Integer(Reply.value) - 1020) <= 2, Format('single focus value %d is 1020 +- 2', [Reply.value]));
  CheckFailure(Dev, FOCUS_OK, -1, $A1, 'single focus');

  { A stream: continuous focusing, results collected in order. }
  Check(focus_continuous_focus(Dev) = FOCUS_OK, 'focus_continuous_focus');
  Collected := 0;
  for I := 1 to 3 do
  begin
    FillChar(Stream, SizeOf(Stream), 0);
    if (focus_query_result(Dev, @Stream) = FOCUS_OK) and (Stream.kind = 2) and
      (Abs(Integer(Stream.value) - 1020) <= 2) then
      Inc(Collected);
  end;
  Check(Collected = 3, Format('three stream results of kind 2 near 1020 (%d)', [Collected]));
  CheckFailure(Dev, FOCUS_OK, -1, 0, 'query result');
  Check(focus_query_result(Dev, nil) = FOCUS_ERR_ARG, 'focus_query_result refuses nil');

  Check(focus_single_range(Dev) = FOCUS_OK, 'focus_single_range');
  Check(focus_continuous_range(Dev) = FOCUS_OK, 'focus_continuous_range');
  Check(focus_auto_descend(Dev) = FOCUS_OK, 'focus_auto_descend');
  Check(focus_laser_off(Dev) = FOCUS_OK, 'focus_laser_off');
  Check(focus_power_off(Dev) = FOCUS_OK, 'focus_power_off');
  focus_close(Dev);
end;

procedure RunFaulty(const Port: AnsiString);
var
  Dev: PDeviceConnection;
  Reply: TQueryResult;
  Message: string;
begin
  Dev := focus_init(PAnsiChar(Port));
  Check(Dev <> nil, 'focus_init opens the faulty simulator''s port');
  if Dev = nil then
    Exit;
  Check(focus_set_wait_mode(Dev, FOCUS_WAIT_PROMPT) = FOCUS_OK, 'focus_set_wait_mode prompt');

  Check(focus_laser_off(Dev) = FOCUS_ERR_DEVICE, 'a refused laser off is FOCUS_ERR_DEVICE');
  CheckFailure(Dev, FOCUS_ERR_DEVICE, -1, $A7, 'a refusal');

  FillChar(Reply, SizeOf(Reply), 0);
  Check(focus_single_focus_result(Dev, 5000, @Reply) = FOCUS_ERR_DEVICE, 'a failed single focus is FOCUS_ERR_DEVICE');
  Check((Reply.kind = 2) and (Reply.code = 7), Format('the failed completion: kind %d code %d', [Reply.kind, Reply.code]));
  CheckFailure(Dev, FOCUS_ERR_DEVICE, 7, $A1, 'a failed single focus');
  Message := focus_get_error(Dev);
  Check(Message = '单次对焦失败，设备错误码:7', 'its message, UTF-8: ' + Message);
  focus_close(Dev);
  focus_close(nil);
  Check(StrComp(focus_get_error(nil), 'null handle') = 0, 'focus_get_error(nil) is "null handle"');
end;

begin
  if ParamCount <> 2 then
  begin
    WriteLn(StdErr, 'usage: focus_unit_test PLAIN FAULTY');
    Halt(2);
  end;
  CheckLayouts;
  Check(focus_init(nil) = nil, 'focus_init(nil) is nil');
  RunPlain(ParamStr(1));
  RunFaulty(ParamStr(2));
  if Failures > 0 then
  begin
    WriteLn(Failures, ' check(s) failed');
    Halt(1);
  end;
  WriteLn('all checks passed');
end.
