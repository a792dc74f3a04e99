using System;
using System.Diagnostics;
using System.IO;
using System.Threading;
using Xunit;

namespace Focus.Tests;

// The simulator on a serial line it is given, as on a null-modem cable: one
// end of a socat pseudo-terminal pair, the device on the other.
public sealed class DeviceLineTests : IDisposable
{
    private readonly string _simulatorEnd;
    private readonly string _hostEnd;
    private readonly Process _socat;

    public DeviceLineTests()
    {
        string stem = Path.Combine(Path.GetTempPath(), $"focus-pair-{Guid.NewGuid():N}");
        _simulatorEnd = stem + "-sim";
        _hostEnd = stem + "-host";
        var start = new ProcessStartInfo("socat") { UseShellExecute = false, RedirectStandardError = true };
        start.ArgumentList.Add($"pty,raw,echo=0,link={_simulatorEnd}");
        start.ArgumentList.Add($"pty,raw,echo=0,link={_hostEnd}");
        _socat = Process.Start(start)!;
        // socat makes the links once both ends exist; a generous bound.
        var limit = Stopwatch.StartNew();
        while (!(File.Exists(_simulatorEnd) && File.Exists(_hostEnd)) && limit.Elapsed < TimeSpan.FromSeconds(20))
        {
            Thread.Sleep(10);
        }
    }

    public void Dispose()
    {
        _socat.Kill();
        _socat.WaitForExit();
        _socat.Dispose();
    }

    [Fact]
    public void TheDeviceDrivesASimulatorServingAnExistingLine()
    {
        Assert.True(File.Exists(_hostEnd), "socat made no pair");
        using var simulator = new Simulator(new SimulatorOptions { Device = _simulatorEnd });
        Assert.Equal(_simulatorEnd, simulator.Port);
        using var device = new Device(_hostEnd, WaitMode.Prompt);
        device.LaserOn(9);
        Assert.Equal(9, device.ReadSysInfo().Info3);
        Assert.True(device.SingleFocus().IsFocus);
    }

    [Fact]
    public void TheDeviceDrivesASimulatorOverTcp()
    {
        using var simulator = new Simulator(new SimulatorOptions { Listen = "0", FocusMs = 50, Refuse = new[] { "calib-mode" } });
        Assert.StartsWith("tcp://127.0.0.1:", simulator.Port);
        using var device = new Device(simulator.Port, WaitMode.Prompt);
        device.LaserOn(255);
        Assert.Equal(255, device.ReadSysInfo().Info3);
        Assert.True(device.SingleFocus().IsFocus);
        Assert.Throws<DeviceException>(() => device.CalibMode());
    }
}
