using System;

namespace Focus;

/// <summary>A capture of a device's line (<see cref="Device.StartCapture"/>);
/// disposing it stops the capture and closes its file.</summary>
public sealed class Capture : IDisposable
{
    private readonly Device _device;
    private bool _stopped;

    internal Capture(Device device, string path)
    {
        _device = device;
        Path = path;
    }

    /// <summary>The file as given to <see cref="Device.StartCapture"/>.</summary>
    public string Path { get; }

    /// <summary>After <see cref="Dispose"/>: whether every packet was written
    /// (false when the capture stopped at its limit or a write failed).</summary>
    public bool Complete { get; private set; } = true;

    /// <summary>Stops the capture; later calls do nothing.</summary>
    public void Dispose()
    {
        if (_stopped)
        {
            return;
        }
        _stopped = true;
        Complete = _device.StopCapture();
    }
}
