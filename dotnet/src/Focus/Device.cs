using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Diagnostics;
using System.IO;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;

namespace Focus;

/// <summary>A connection to the focus device on a serial port.</summary>
/// <remarks>
/// Every call blocks until the device has answered or the call's wait is
/// over. Calls on one <see cref="Device"/> are serialised, so threads may share
/// it; devices on different ports run in parallel. Arguments are checked
/// before anything is sent. A failed call throws a <see cref="FocusException"/>
/// whose type names the library's status.
/// </remarks>
public sealed partial class Device : IDisposable, IAsyncDisposable
{
    internal const uint DefaultSingleFocusMs = 5000;

    private readonly object _gate = new object();
    private readonly DeviceHandle _handle;
    private readonly NativeMethods.TraceCallback _traceCallback;
    private WaitMode _waitMode;
    private ReplyMatch _replyMatch;
    private EventHandler<TraceEventArgs>? _trace;
    private ExceptionDispatchInfo? _traceFailure;
    private bool _inCall;
    private bool _disposed;

    /// <summary>Opens <paramref name="port"/> ("/dev/ttyUSB0", "COM3"; from
    /// COM10 up, "\\.\COM10") at 115200 baud 8N1, exclusively; or a serial
    /// device server's line, "tcp://HOST:PORT" (raw) or "rfc2217://HOST:PORT",
    /// passed to the library as given.</summary>
    /// <param name="port">The serial port's name, or a tcp:// or rfc2217:// address.</param>
    /// <param name="waitMode">How calls wait for replies.</param>
    /// <exception cref="ArgumentNullException"><paramref name="port"/> is null.</exception>
    /// <exception cref="ArgumentException"><paramref name="port"/> is empty or holds a NUL.</exception>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="waitMode"/> is not a defined mode.</exception>
    /// <exception cref="OpenException">The port could not be opened.</exception>
    public Device(string port, WaitMode waitMode = WaitMode.Paced)
    {
        if (port is null)
        {
            throw new ArgumentNullException(nameof(port));
        }
        if (port.Length == 0 || port.IndexOf('\0') >= 0)
        {
            throw new ArgumentException("The port name must be non-empty and hold no NUL character.", nameof(port));
        }
        CheckDefined(waitMode, nameof(waitMode));
        Port = port;
        _traceCallback = OnTrace;
        _handle = NativeMethods.focus_init(NativeText.ToUtf8(port));
        if (_handle.IsInvalid)
        {
            int reason = Marshal.GetLastWin32Error();
            _handle.Dispose();
            throw new OpenException(
                $"Cannot open the focus device on '{port}': {new Win32Exception(reason).Message} (error {reason}).", reason);
        }
        if (waitMode != WaitMode.Paced)
        {
            try
            {
                WaitMode = waitMode;
            }
            catch
            {
                _handle.Dispose();
                throw;
            }
        }
    }

    /// <summary>The port this device was opened on.</summary>
    public string Port { get; }

    /// <summary>How calls wait for the device's replies, from the next call
    /// on. New devices wait <see cref="Focus.WaitMode.Paced"/> unless the
    /// constructor was told otherwise.</summary>
    /// <exception cref="ArgumentOutOfRangeException">Not a defined mode.</exception>
    public WaitMode WaitMode
    {
        get => _waitMode;
        set
        {
            CheckDefined(value, nameof(value));
            Run(nameof(WaitMode), Stores.Nothing, handle => NativeMethods.focus_set_wait_mode(handle, (uint)value));
            _waitMode = value;
        }
    }

    /// <summary>Which acknowledgements a command's wait accepts, from the next
    /// call on; <see cref="Focus.ReplyMatch.Any"/> for a new device.</summary>
    /// <exception cref="ArgumentOutOfRangeException">Not a defined value.</exception>
    public ReplyMatch ReplyMatch
    {
        get => _replyMatch;
        set
        {
            CheckDefined(value, nameof(value));
            Run(nameof(ReplyMatch), Stores.Nothing, handle => NativeMethods.focus_set_reply_match(handle, (uint)value));
            _replyMatch = value;
        }
    }

    /// <summary>Raised for every platform call the connection makes on its
    /// port, on the calling thread, inside the call that made it.</summary>
    /// <remarks>
    /// A handler must not call this device (that throws
    /// <see cref="InvalidOperationException"/>). An exception a handler throws
    /// is held until the library call returns and then rethrown to the caller
    /// (the call itself has run to its end). The port's close is reported on
    /// <see cref="Dispose"/>, not when the finalizer closes the port.
    /// </remarks>
    public event EventHandler<TraceEventArgs>? Trace
    {
        add
        {
            lock (_gate)
            {
                EnsureUsable();
                bool wasOff = _trace is null;
                _trace += value;
                if (wasOff && _trace != null)
                {
                    _handle.SetTrace(_traceCallback);
                }
            }
        }
        remove
        {
            lock (_gate)
            {
                _trace -= value;
                if (_trace is null && !_disposed && !_inCall)
                {
                    _handle.SetTrace(null);
                }
            }
        }
    }

    /// <summary>Captures the line to <paramref name="path"/> until the returned
    /// object is disposed (focus_set_capture): every byte written and read,
    /// with direction and a time in microseconds, as pcapng that Wireshark
    /// opens (link type 250; tools/wireshark/focus.lua decodes it) and
    /// <c>focusctl decode --capture</c> prints.</summary>
    /// <remarks>
    /// The library creates the file, or replaces an existing one; one that
    /// cannot be made throws <see cref="IOException"/> with the system's reason
    /// before anything more is sent. At <paramref name="limitBytes"/> (0: no
    /// limit) the capture stops and the calls go on; <see cref="Capture.Complete"/>
    /// then reads false once it is disposed. A <see cref="Trace"/> handler goes
    /// on beside it. Disposing the device ends the capture too.
    /// </remarks>
    public Capture StartCapture(string path, ulong limitBytes = 0)
    {
        if (path is null)
        {
            throw new ArgumentNullException(nameof(path));
        }
        if (path.Length == 0 || path.IndexOf('\0') >= 0)
        {
            throw new ArgumentException("The capture path must be non-empty and hold no NUL character.", nameof(path));
        }
        lock (_gate)
        {
            EnsureUsable();
            if (NativeMethods.focus_set_capture(_handle, NativeText.ToUtf8(path), limitBytes) != NativeMethods.Ok)
            {
                int reason = Marshal.GetLastWin32Error();
                throw new IOException($"Cannot write the capture '{path}': {new Win32Exception(reason).Message} (error {reason}).");
            }
            return new Capture(this, path);
        }
    }

    internal bool StopCapture()
    {
        lock (_gate)
        {
            return _disposed || NativeMethods.focus_set_capture(_handle, null, 0) == NativeMethods.Ok;
        }
    }

    /// <summary>The connection's last error message, as the library stored it
    /// (UTF-8, often Chinese); empty when none was stored.</summary>
    public string LastError => Call(handle => NativeText.FromUtf8(NativeMethods.focus_get_error(handle)));

    /// <summary>The outcome of the connection's last call that sent a request
    /// or collected replies: its status (0 after a success), the device's error
    /// code (-1 none) and the command it sent. Unlike <see cref="LastError"/>,
    /// it never describes an earlier call.</summary>
    public Failure LastFailure
    {
        get
        {
            NativeFailure record = default;
            Run(nameof(LastFailure), Stores.Nothing, handle => NativeMethods.focus_last_failure(handle, out record));
            return new Failure(record);
        }
    }

    // ---- simple commands ---------------------------------------------------

    // ---- generated from the command table by scripts/generate_command_surfaces.py: begin
    /// <summary>Starts continuous focusing. Collect the results with <see cref="Results"/> or
    /// <see cref="Query"/>.</summary>
    public void ContinuousFocus() => Command(nameof(ContinuousFocus), NativeMethods.focus_continuous_focus);

    /// <summary>Enters calibration mode.</summary>
    public void CalibMode() => Command(nameof(CalibMode), NativeMethods.focus_calib_mode);

    /// <summary>Calibration move: <paramref name="x"/> 0 to 255, <paramref name="y"/> 0 to 65535.</summary>
    /// <exception cref="ArgumentOutOfRangeException">A value is outside its range.</exception>
    public void CalibMove(int x, int y)
    {
        CheckRange(x, byte.MaxValue, nameof(x));
        CheckRange(y, ushort.MaxValue, nameof(y));
        Command(nameof(CalibMove), handle => NativeMethods.focus_calib_move(handle, x, y));
    }

    /// <summary>Saves the calibration.</summary>
    public void CalibSave() => Command(nameof(CalibSave), NativeMethods.focus_calib_save);

    /// <summary>Switches the laser on at the given power: <paramref name="power"/> 0 to 255.</summary>
    /// <exception cref="ArgumentOutOfRangeException">A value is outside its range.</exception>
    public void LaserOn(int power)
    {
        CheckRange(power, byte.MaxValue, nameof(power));
        Command(nameof(LaserOn), handle => NativeMethods.focus_laser_on(handle, power));
    }

    /// <summary>Switches the laser off.</summary>
    public void LaserOff() => Command(nameof(LaserOff), NativeMethods.focus_laser_off);

    /// <summary>Sets the laser power: <paramref name="power"/> 0 to 255.</summary>
    /// <exception cref="ArgumentOutOfRangeException">A value is outside its range.</exception>
    public void LaserPower(int power)
    {
        CheckRange(power, byte.MaxValue, nameof(power));
        Command(nameof(LaserPower), handle => NativeMethods.focus_laser_power(handle, power));
    }

    /// <summary>Measures the range once. Collect the result with <see cref="Query"/>.</summary>
    public void SingleRange() => Command(nameof(SingleRange), NativeMethods.focus_single_range);

    /// <summary>Starts continuous ranging. Collect the results with <see cref="Results"/> or
    /// <see cref="Query"/>.</summary>
    public void ContinuousRange() => Command(nameof(ContinuousRange), NativeMethods.focus_continuous_range);

    /// <summary>Moves the lift to the given position: <paramref name="x"/> 0 to 255.</summary>
    /// <exception cref="ArgumentOutOfRangeException">A value is outside its range.</exception>
    public void LiftControl(int x)
    {
        CheckRange(x, byte.MaxValue, nameof(x));
        Command(nameof(LiftControl), handle => NativeMethods.focus_lift_control(handle, x));
    }

    /// <summary>Arms the external trigger.</summary>
    public void ExtTriggerSet() => Command(nameof(ExtTriggerSet), NativeMethods.focus_ext_trigger_set);

    /// <summary>Fires the external trigger. Collect the result with <see cref="Query"/>.</summary>
    public void ExtTriggerFire() => Command(nameof(ExtTriggerFire), NativeMethods.focus_ext_trigger_fire);

    /// <summary>Starts the automatic descent.</summary>
    public void AutoDescend() => Command(nameof(AutoDescend), NativeMethods.focus_auto_descend);

    /// <summary>Runs the fixed cycle: <paramref name="x"/> and <paramref name="y"/> each 0 to
    /// 65535.</summary>
    /// <exception cref="ArgumentOutOfRangeException">A value is outside its range.</exception>
    public void FixedCycle(int x, int y)
    {
        CheckRange(x, ushort.MaxValue, nameof(x));
        CheckRange(y, ushort.MaxValue, nameof(y));
        Command(nameof(FixedCycle), handle => NativeMethods.focus_fixed_cycle(handle, x, y));
    }

    /// <summary>Asks for the device's clock; only the acknowledgement's outcome counts.</summary>
    public void SyncTimeGet() => Command(nameof(SyncTimeGet), NativeMethods.focus_sync_time_get);

    /// <summary>Powers the device off; it answers nothing afterwards.</summary>
    public void PowerOff() => Command(nameof(PowerOff), NativeMethods.focus_power_off);

    // ---- generated from the command table: end

    /// <summary>Sets the device's clock words.</summary>
    public void SyncTimeSet(SyncTime time)
    {
        NativeSyncTime record = time.ToNative();
        Command(nameof(SyncTimeSet), handle => NativeMethods.focus_sync_time_set(handle, ref record));
    }

    // ---- single focus --------------------------------------------------------

    /// <summary>Runs a single focus and returns its completion (the focus
    /// value in <see cref="QueryResult.Value"/>).</summary>
    /// <param name="timeout">null: 5 s; <see cref="Timeout.InfiniteTimeSpan"/>:
    /// until the device decides; otherwise a positive limit of at most
    /// 4294967295 ms, rounded up to whole milliseconds.</param>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="timeout"/> is zero, negative or too long.</exception>
    /// <exception cref="DeviceException">The run failed (<see cref="DeviceException.DeviceCode"/>
    /// holds the device's code) or the device refused it.</exception>
    /// <exception cref="ReplyTimeoutException">No completion within the limit.</exception>
    public QueryResult SingleFocus(TimeSpan? timeout = null) => SingleFocusFor(SingleFocusLimit(timeout));

    /// <summary>Runs <see cref="SingleFocus"/> on the thread pool: the call
    /// still blocks a pool thread for the whole run. Arguments are checked,
    /// and a disposed device refused, before the task starts.</summary>
    /// <param name="timeout">As for <see cref="SingleFocus"/>.</param>
    public Task<QueryResult> SingleFocusAsync(TimeSpan? timeout = null)
    {
        uint limit = SingleFocusLimit(timeout);
        lock (_gate)
        {
            EnsureUsable();
        }
        return Task.Run(() => SingleFocusFor(limit));
    }

    private QueryResult SingleFocusFor(uint limitMs)
    {
        NativeQueryResult record = default;
        Run(nameof(SingleFocus), Stores.SingleFocus, handle => NativeMethods.focus_single_focus_result(handle, limitMs, out record));
        return new QueryResult(record);
    }

    private static uint SingleFocusLimit(TimeSpan? timeout)
    {
        if (timeout is null)
        {
            return DefaultSingleFocusMs;
        }
        if (timeout.Value == Timeout.InfiniteTimeSpan)
        {
            return 0; // the library's "no limit"
        }
        double milliseconds = Math.Ceiling(timeout.Value.TotalMilliseconds);
        if (milliseconds <= 0 || milliseconds > uint.MaxValue)
        {
            throw new ArgumentOutOfRangeException(
                nameof(timeout), timeout, "The limit must be positive and at most 4294967295 ms, or Timeout.InfiniteTimeSpan.");
        }
        return (uint)milliseconds;
    }

    // ---- results and system information --------------------------------------

    /// <summary>The next focus or range result the device sent, in order; sends
    /// nothing and waits about 0.5 s.</summary>
    /// <exception cref="ReplyTimeoutException">No result came.</exception>
    public QueryResult Query()
    {
        NativeQueryResult record = default;
        Run(nameof(Query), Stores.Collecting, handle => NativeMethods.focus_query_result(handle, out record));
        return new QueryResult(record);
    }

    /// <summary>As <see cref="Query"/>, but returns false when no result
    /// came.</summary>
    public bool TryQuery(out QueryResult result)
    {
        try
        {
            result = Query();
            return true;
        }
        catch (ReplyTimeoutException)
        {
            result = default;
            return false;
        }
    }

    /// <summary>The results of the continuous modes, in the order the device
    /// sent them, none dropped; each is one <see cref="Query"/>, so other
    /// threads' calls may run in between.</summary>
    /// <param name="count">Stop after this many results (0 or more).</param>
    /// <param name="duration">Stop once this much time has passed since the
    /// enumeration began; checked before each query, whose wait (see
    /// <see cref="Query"/>) may run past it.</param>
    /// <param name="gap">Stop once no result came for this long.</param>
    /// <remarks>Limits are checked at the call; null or
    /// <see cref="Timeout.InfiniteTimeSpan"/> means no limit. With none, the
    /// enumeration goes on until the caller stops.</remarks>
    /// <exception cref="ArgumentOutOfRangeException">A count below 0, or a zero or negative time.</exception>
    public IEnumerable<QueryResult> Results(int? count = null, TimeSpan? duration = null, TimeSpan? gap = null)
    {
        if (count < 0)
        {
            throw new ArgumentOutOfRangeException(nameof(count), count, "The count must not be negative.");
        }
        CheckLimit(duration, nameof(duration));
        CheckLimit(gap, nameof(gap));
        lock (_gate)
        {
            EnsureUsable();
        }
        return EnumerateResults(count, Finite(duration), Finite(gap));
    }

    private IEnumerable<QueryResult> EnumerateResults(int? count, TimeSpan? duration, TimeSpan? gap)
    {
        Stopwatch clock = Stopwatch.StartNew();
        TimeSpan lastResult = TimeSpan.Zero;
        int delivered = 0;
        while (count is null || delivered < count)
        {
            if (clock.Elapsed >= duration)
            {
                yield break;
            }
            if (TryQuery(out QueryResult result))
            {
                delivered++;
                lastResult = clock.Elapsed;
                yield return result;
            }
            else if (clock.Elapsed - lastResult >= gap)
            {
                yield break;
            }
        }
    }

    /// <summary>The device's system information.</summary>
    public SysInfo ReadSysInfo()
    {
        NativeSysInfo record = default;
        Run(nameof(ReadSysInfo), Stores.Sending, handle => NativeMethods.focus_read_sys_info(handle, out record));
        return new SysInfo(record);
    }

    // ---- lifetime --------------------------------------------------------------

    /// <summary>Closes the port; sends nothing. Later calls throw
    /// <see cref="ObjectDisposedException"/>; a second Dispose does
    /// nothing. A call in progress on another thread is cancelled (it throws
    /// <see cref="CancelledException"/>, or OperationCanceledException from an
    /// async method) and has returned before the port is closed.</summary>
    public void Dispose()
    {
        while (!Monitor.TryEnter(_gate, CancelRepeat))
        {
            Cancel();
        }
        try
        {
            if (_disposed)
            {
                return;
            }
            _disposed = true;
            // Reports the close to the trace; a handler's exception is not
            // rethrown from Dispose.
            _handle.Dispose();
            _traceFailure = null;
        }
        finally
        {
            Monitor.Exit(_gate);
        }
    }

    /// <inheritdoc />
    public override string ToString() => $"Focus.Device({Port}{(_disposed ? ", disposed" : string.Empty)})";

    // ---- calls ------------------------------------------------------------------

    // Which failures store a message on the connection, per kind of call: any
    // other failure leaves an earlier call's text in place, which would
    // mislead if reported as this call's. This mirrors the library's own rule
    // (src/exchange/stored_messages.h); StoredMessageTests holds the two to
    // the same answers.
    internal enum Stores
    {
        Nothing,
        Sending,
        SingleFocus,
        // Query: sends nothing; stores only the not-open message of a line
        // that went (a network connection the server closed).
        Collecting,
    }

    private void Command(string operation, Func<DeviceHandle, int> call) => Run(operation, Stores.Sending, call);

    private T Call<T>(Func<DeviceHandle, T> call)
    {
        lock (_gate)
        {
            EnsureUsable();
            return call(_handle);
        }
    }

    private void Run(string operation, Stores stores, Func<DeviceHandle, int> call)
    {
        lock (_gate)
        {
            EnsureUsable();
            int status;
            _inCall = true;
            try
            {
                status = call(_handle);
            }
            finally
            {
                _inCall = false;
            }
            ExceptionDispatchInfo? traceFailure = _traceFailure;
            _traceFailure = null;
            traceFailure?.Throw();
            if (status != NativeMethods.Ok)
            {
                throw Failed(operation, status, stores);
            }
        }
    }

    private void EnsureUsable()
    {
        if (_disposed)
        {
            throw new ObjectDisposedException(nameof(Device), $"The focus device on '{Port}' is disposed.");
        }
        if (_inCall)
        {
            throw new InvalidOperationException("A Trace handler must not call the device that raised it.");
        }
    }

    private FocusException Failed(string operation, int status, Stores stores)
    {
        string stored = StoresMessage(stores, status) ? NativeText.FromUtf8(NativeMethods.focus_get_error(_handle)) : string.Empty;
        int? deviceCode = null;
        if (status == NativeMethods.ErrDevice && NativeMethods.focus_last_failure(_handle, out NativeFailure failure) == NativeMethods.Ok && failure.DeviceCode >= 0)
        {
            deviceCode = failure.DeviceCode;
        }
        string message = $"{operation}: {Meaning(status)}"
            + (deviceCode is null ? string.Empty : $", device error code {deviceCode}")
            + $" ({StatusName(status)}, {status})"
            + (stored.Length == 0 ? "." : $": {stored}");
        switch (status)
        {
            case NativeMethods.ErrDevice: return new DeviceException(message, deviceCode);
            case NativeMethods.ErrTimeout: return new ReplyTimeoutException(message);
            case NativeMethods.ErrWrite: return new WriteException(message);
            case NativeMethods.ErrNotOpen:
                int lineError = NativeMethods.focus_line_error(_handle);
                return lineError > 0 ? new LineGoneException(message, lineError) : new NotOpenException(message);
            case NativeMethods.ErrCancelled: return new CancelledException(message);
            default: return new FocusException(message, status);
        }
    }

    internal static bool StoresMessage(Stores stores, int status)
    {
        bool sending = status == NativeMethods.ErrNotOpen || status == NativeMethods.ErrWrite;
        return stores switch
        {
            Stores.Sending => sending,
            Stores.SingleFocus => sending || status == NativeMethods.ErrDevice || status == NativeMethods.ErrTimeout,
            Stores.Collecting => status == NativeMethods.ErrNotOpen,
            _ => false,
        };
    }

    internal static string Meaning(int status) => status switch
    {
        NativeMethods.ErrArg => "the library refused an argument",
        NativeMethods.ErrNotOpen => "the port is not open",
        NativeMethods.ErrDevice => "the device refused the command or reported a failure",
        NativeMethods.ErrWrite => "the request could not be written whole to the port",
        NativeMethods.ErrTimeout => "no fitting reply came within the call's wait",
        NativeMethods.ErrNoMemory => "the library ran short of memory",
        NativeMethods.ErrCancelled => "the call was cancelled",
        _ => "the library returned an unknown status",
    };

    internal static string StatusName(int status) => status switch
    {
        NativeMethods.ErrArg => "FOCUS_ERR_ARG",
        NativeMethods.ErrNotOpen => "FOCUS_ERR_NOT_OPEN",
        NativeMethods.ErrDevice => "FOCUS_ERR_DEVICE",
        NativeMethods.ErrWrite => "FOCUS_ERR_WRITE",
        NativeMethods.ErrTimeout => "FOCUS_ERR_TIMEOUT",
        NativeMethods.ErrNoMemory => "FOCUS_ERR_NO_MEMORY",
        NativeMethods.ErrCancelled => "FOCUS_ERR_CANCELLED",
        _ => "unknown status",
    };

    private void OnTrace(IntPtr user, uint traceEvent, IntPtr bytes, uint count, ulong tickMs)
    {
        // Runs inside a library call: nothing may be thrown back into it.
        try
        {
            byte[] copy = new byte[count];
            if (count > 0 && bytes != IntPtr.Zero)
            {
                Marshal.Copy(bytes, copy, 0, (int)count);
            }
            _trace?.Invoke(this, new TraceEventArgs((TraceEventKind)traceEvent, copy, tickMs));
        }
        catch (Exception failure)
        {
            _traceFailure ??= ExceptionDispatchInfo.Capture(failure);
        }
    }

    // ---- argument checks --------------------------------------------------------

    private static void CheckRange(int value, int maximum, string name)
    {
        if (value < 0 || value > maximum)
        {
            throw new ArgumentOutOfRangeException(name, value, $"{name} must be 0 to {maximum}.");
        }
    }

    private static void CheckDefined(WaitMode mode, string name)
    {
        if (mode != WaitMode.Paced && mode != WaitMode.Prompt)
        {
            throw new ArgumentOutOfRangeException(name, mode, "Not a wait mode.");
        }
    }

    private static void CheckDefined(ReplyMatch match, string name)
    {
        if (match != ReplyMatch.Any && match != ReplyMatch.Command)
        {
            throw new ArgumentOutOfRangeException(name, match, "Not a reply match.");
        }
    }

    private static void CheckLimit(TimeSpan? limit, string name)
    {
        if (limit is TimeSpan value && value != Timeout.InfiniteTimeSpan && value <= TimeSpan.Zero)
        {
            throw new ArgumentOutOfRangeException(name, value, $"{name} must be positive, or Timeout.InfiniteTimeSpan.");
        }
    }

    private static TimeSpan? Finite(TimeSpan? limit) => limit == Timeout.InfiniteTimeSpan ? null : limit;
}
