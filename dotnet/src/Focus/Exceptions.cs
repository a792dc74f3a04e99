using System.IO;

namespace Focus;

/// <summary>A call on the device failed; <see cref="Status"/> is the
/// library's status code. Derived types name the common statuses.</summary>
public class FocusException : IOException
{
    /// <summary>Creates the exception for a status.</summary>
    public FocusException(string message, int status)
        : base(message)
    {
        Status = status;
    }

    /// <summary>The library's status code (negative); <see
    /// cref="OpenException.NoStatus"/> for an <see cref="OpenException"/>,
    /// as a failed open returns none.</summary>
    public int Status { get; }
}

/// <summary>The device refused the command or reported a failure (status
/// -6).</summary>
public sealed class DeviceException : FocusException
{
    internal DeviceException(string message, int? deviceCode)
        : base(message, NativeMethods.ErrDevice)
    {
        DeviceCode = deviceCode;
    }

    /// <summary>The device's own error code when it sent one (a failed single
    /// focus); null for a refusal.</summary>
    public int? DeviceCode { get; }
}

/// <summary>No fitting reply came within the call's wait (status -8).</summary>
public sealed class ReplyTimeoutException : FocusException
{
    internal ReplyTimeoutException(string message)
        : base(message, NativeMethods.ErrTimeout)
    {
    }
}

/// <summary>The request could not be written whole to the port (status
/// -7).</summary>
public sealed class WriteException : FocusException
{
    internal WriteException(string message)
        : base(message, NativeMethods.ErrWrite)
    {
    }
}

/// <summary>The connection's port is not open (status -5).</summary>
public class NotOpenException : FocusException
{
    internal NotOpenException(string message)
        : base(message, NativeMethods.ErrNotOpen)
    {
    }
}

/// <summary>The connection's line went while it was open (status -5): a USB
/// adapter pulled out, a network peer that closed or reset the connection.
/// Every later call on the device throws it too; dispose the device and open
/// a new one once the line is back.</summary>
public sealed class LineGoneException : NotOpenException
{
    internal LineGoneException(string message, int lineError)
        : base(message)
    {
        LineError = lineError;
    }

    /// <summary>The system's code that ended the line (focus_line_error): an
    /// errno value on Linux (EIO, ENODEV, ECONNRESET, ...), a Winsock code on
    /// Windows.</summary>
    public int LineError { get; }
}

/// <summary>The call was ended by <see cref="Device.Cancel"/> or by disposing
/// the device from another thread (status -10). The async methods throw
/// <see cref="System.OperationCanceledException"/> instead when their token
/// ended the call.</summary>
public sealed class CancelledException : FocusException
{
    internal CancelledException(string message)
        : base(message, NativeMethods.ErrCancelled)
    {
    }
}

/// <summary>The port could not be opened: no such device, in use, access
/// refused, or not a serial device. Its <see cref="FocusException.Status"/>
/// is <see cref="NoStatus"/>: focus_init returns no status, only no
/// connection; <see cref="NativeErrorCode"/> holds the reason.</summary>
public sealed class OpenException : FocusException
{
    /// <summary>The <see cref="FocusException.Status"/> of every
    /// OpenException (<see cref="int.MinValue"/>): no status of the library,
    /// as a failed open returns none.</summary>
    public const int NoStatus = int.MinValue;

    internal OpenException(string message, int nativeErrorCode)
        : base(message, NoStatus)
    {
        NativeErrorCode = nativeErrorCode;
    }

    /// <summary>The operating system's reason: errno on Linux, GetLastError()
    /// on Windows.</summary>
    public int NativeErrorCode { get; }
}
