using System;
using System.Runtime.InteropServices;

namespace Focus;

/// <summary>The library's exports. Every one uses the C calling convention,
/// which 32-bit .NET does not assume.</summary>
internal static class NativeMethods
{
    // "focus" finds focus.dll on Windows and libfocus.so on Linux.
    internal const string Library = "focus";

    internal const int Ok = 0;
    internal const int ErrArg = -1;
    internal const int ErrNotOpen = -5;
    internal const int ErrDevice = -6;
    internal const int ErrWrite = -7;
    internal const int ErrTimeout = -8;
    internal const int ErrNoMemory = -9;
    internal const int ErrCancelled = -10;

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void TraceCallback(IntPtr user, uint traceEvent, IntPtr bytes, uint count, ulong tickMs);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
    internal static extern DeviceHandle focus_init(byte[] portName);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern void focus_close(IntPtr dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern IntPtr focus_get_error(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_set_wait_mode(DeviceHandle dev, uint mode);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_set_reply_match(DeviceHandle dev, uint match);

    // ---- generated from the command table by scripts/generate_command_surfaces.py: begin
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_continuous_focus(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_calib_mode(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_calib_move(DeviceHandle dev, int x, int y);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_calib_save(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_laser_on(DeviceHandle dev, int x);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_laser_off(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_laser_power(DeviceHandle dev, int x);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_single_range(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_continuous_range(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_lift_control(DeviceHandle dev, int x);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_ext_trigger_set(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_ext_trigger_fire(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_auto_descend(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_fixed_cycle(DeviceHandle dev, int x, int y);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_sync_time_get(DeviceHandle dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_power_off(DeviceHandle dev);

    // ---- generated from the command table: end

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_sync_time_set(DeviceHandle dev, ref NativeSyncTime time);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_single_focus_result(DeviceHandle dev, uint timeoutMs, out NativeQueryResult result);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_query_result(DeviceHandle dev, out NativeQueryResult result);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_read_sys_info(DeviceHandle dev, out NativeSysInfo info);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_last_failure(DeviceHandle dev, out NativeFailure failure);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_line_error(DeviceHandle dev);

    // Takes the raw handle: called from another thread while a call holds
    // the SafeHandle, and by the handle's release.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_cancel(IntPtr dev);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_set_trace(DeviceHandle dev, TraceCallback? fn, IntPtr user);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
    internal static extern int focus_set_capture(DeviceHandle dev, byte[]? path, ulong limitBytes);

    // For the handle's release, when the SafeHandle can no longer be passed.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int focus_set_trace(IntPtr dev, TraceCallback? fn, IntPtr user);
}
