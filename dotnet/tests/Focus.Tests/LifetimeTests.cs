using System;
using System.Runtime.CompilerServices;
using Xunit;

namespace Focus.Tests;

public class LifetimeTests
{
    [Fact]
    public void DisposeClosesThePortOnceAndLaterUseIsRefused()
    {
        using var simulator = new Simulator(new SimulatorOptions { Log = true });
        var device = new Device(simulator.Port);
        device.LaserOff();
        device.Dispose();
        device.Dispose();

        Assert.Throws<ObjectDisposedException>(() => device.LaserOff());
        Assert.Throws<ObjectDisposedException>(() => device.SingleFocus());
        // Refused at the call, not inside the task.
        Assert.Throws<ObjectDisposedException>(() => StartSingleFocus(device));
        Assert.Throws<ObjectDisposedException>(() => device.Results(count: 1));
        Assert.Throws<ObjectDisposedException>(() => device.TryQuery(out _));
        Assert.Throws<ObjectDisposedException>(() => device.LastError);
        Assert.Throws<ObjectDisposedException>(() => device.WaitMode = WaitMode.Prompt);
        Assert.Throws<ObjectDisposedException>(() => device.Trace += (_, _) => { });
        Assert.Single(simulator.Requests());

        // Closed: the port opens again.
        using var again = new Device(simulator.Port);
        again.LaserOff();
    }

    [Fact]
    public void ACollectedDeviceThatWasNeverDisposedClosesItsPort()
    {
        using var simulator = new Simulator();
        OpenAndAbandon(simulator.Port, traced: true);
        Assert.Throws<OpenException>(() => new Device(simulator.Port));

        for (int round = 0; round < 3; round++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        using var again = new Device(simulator.Port);
        again.LaserOff();
        Assert.False(s_closeTraced);
    }

    private static void StartSingleFocus(Device device) => _ = device.SingleFocusAsync();

    private static volatile bool s_closeTraced;

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void OpenAndAbandon(string port, bool traced)
    {
        var device = new Device(port);
        if (traced)
        {
            // The finalizer closes the port without raising this on its thread.
            device.Trace += (_, e) => s_closeTraced |= e.Kind == TraceEventKind.Close;
        }
        device.LaserOff();
    }
}
