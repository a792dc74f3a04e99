using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using Xunit;

namespace Focus.Tests;

public class TraceTests
{
    [Fact]
    public void OneCommandIsTracedOnTheCallingThreadFromWriteToClose()
    {
        using var simulator = new Simulator();
        var device = new Device(simulator.Port, WaitMode.Prompt);
        var events = new List<TraceEventArgs>();
        var threads = new HashSet<int>();
        EventHandler<TraceEventArgs> handler = (sender, e) =>
        {
            Assert.Same(device, sender);
            events.Add(e);
            threads.Add(Environment.CurrentManagedThreadId);
        };
        device.Trace += handler;
        device.LaserOff();

        TraceEventArgs write = Assert.Single(events, e => e.Kind == TraceEventKind.Write);
        Assert.Equal(new byte[] { 0x5A, 0x01, 0x01, 0xA7, 0x01 }, write.Bytes.Take(5));
        Assert.Equal(7, write.Bytes.Length);
        Assert.True(events.IndexOf(write) > events.FindIndex(e => e.Kind == TraceEventKind.Purge));
        byte[] read = events.Where(e => e.Kind == TraceEventKind.Read).SelectMany(e => e.Bytes).ToArray();
        Assert.Equal(new byte[] { 0x5A, 0xA7 }, new[] { read[0], read[3] }); // the acknowledgement
        Assert.All(events.Where(e => e.Kind == TraceEventKind.Timeouts), e => Assert.Equal(20, e.Bytes.Length));
        Assert.True(events.Select(e => e.TickMs).SequenceEqual(events.Select(e => e.TickMs).Order()));
        Assert.Equal(new[] { Environment.CurrentManagedThreadId }, threads);

        events.Clear();
        device.Dispose();
        Assert.Equal(TraceEventKind.Close, Assert.Single(events).Kind);
    }

    [Fact]
    public void AHandlerRemovedIsNoLongerCalledAndTheDelegateOutlivesACollection()
    {
        using var rig = new Rig();
        int calls = 0;
        EventHandler<TraceEventArgs> handler = (_, _) => calls++;
        rig.Device.Trace += handler;
        // The library holds only a function pointer; a collection must not take it.
        GC.Collect();
        GC.WaitForPendingFinalizers();
        rig.Device.LaserOff();
        Assert.True(calls > 0);

        rig.Device.Trace -= handler;
        calls = 0;
        rig.Device.LaserOff();
        Assert.Equal(0, calls);
    }

    [Fact]
    public void AHandlersExceptionReachesTheCallerAfterTheCallAndTheHandlerMayNotCallTheDevice()
    {
        using var rig = new Rig();
        EventHandler<TraceEventArgs> throwing = (_, e) =>
        {
            if (e.Kind == TraceEventKind.Write)
            {
                throw new ApplicationException("from the handler");
            }
        };
        rig.Device.Trace += throwing;
        Assert.Equal("from the handler", Assert.Throws<ApplicationException>(() => rig.Device.LaserOff()).Message);
        rig.Device.Trace -= throwing;

        EventHandler<TraceEventArgs> reentering = (_, _) => rig.Device.LaserOn(1);
        rig.Device.Trace += reentering;
        Assert.Throws<InvalidOperationException>(() => rig.Device.LaserOff());
        rig.Device.Trace -= reentering;
        // The connection is in order afterwards.
        rig.Device.LaserOff();
        Assert.Equal(0, rig.Device.ReadSysInfo().Info1);
    }
}
