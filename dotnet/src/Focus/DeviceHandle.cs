using System;
using System.Runtime.InteropServices;

namespace Focus;

/// <summary>Owns one connection: focus_close runs exactly once, on Dispose or
/// from the finalizer, and never while a call on the handle is in flight.</summary>
internal sealed class DeviceHandle : SafeHandle
{
    // The trace callback the library holds, kept reachable for as long as the
    // library may call it: until the trace is replaced or the port is closed.
    private NativeMethods.TraceCallback? _trace;

    public DeviceHandle()
        : base(IntPtr.Zero, ownsHandle: true)
    {
    }

    public override bool IsInvalid => handle == IntPtr.Zero;

    internal void SetTrace(NativeMethods.TraceCallback? trace)
    {
        NativeMethods.focus_set_trace(this, trace, IntPtr.Zero);
        _trace = trace;
    }

    private bool _finalizing;

    protected override void Dispose(bool disposing)
    {
        _finalizing = !disposing;
        base.Dispose(disposing);
    }

    protected override bool ReleaseHandle()
    {
        // A connection left to the finalizer closes without its trace: the
        // host's handlers must not run on the finalizer thread.
        if (_finalizing && _trace != null)
        {
            NativeMethods.focus_set_trace(handle, null, IntPtr.Zero);
        }
        NativeMethods.focus_close(handle);
        _trace = null;
        return true;
    }
}
