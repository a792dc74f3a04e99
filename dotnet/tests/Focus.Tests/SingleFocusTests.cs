using System;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Xunit;

namespace Focus.Tests;

public class SingleFocusTests
{
    [Fact]
    public void SingleFocusReturnsTheCompletionWithItsValue()
    {
        using var rig = new Rig(new SimulatorOptions { FocusMs = 50 }, WaitMode.Paced);
        rig.Device.LiftControl(10);
        QueryResult done = rig.Device.SingleFocus();
        Assert.True(done.IsFocus);
        Assert.Equal(1, done.Status);
        // The simulator's reading: 1000 + 4 per lift step, +-2.
        Assert.InRange(done.Value, 1040 - 2, 1040 + 2);
        Assert.True(rig.Device.SingleFocus(Timeout.InfiniteTimeSpan).IsFocus);
        Assert.True(rig.Device.SingleFocus(TimeSpan.FromSeconds(30)).IsFocus);
    }

    [Fact]
    public async Task SingleFocusAsyncRunsOnThePoolAndFailsAsTheSyncCallDoes()
    {
        using var rig = new Rig(new SimulatorOptions { FocusMs = 50 });
        // The request is held until the caller has its task back: were the
        // call run on the caller's thread, the hold would time out.
        using var returned = new ManualResetEventSlim();
        bool heldUntilReturned = false;
        rig.Device.Trace += (_, e) => heldUntilReturned |= e.Kind == TraceEventKind.Write && returned.Wait(TimeSpan.FromSeconds(20));
        Task<QueryResult> pending = rig.Device.SingleFocusAsync();
        returned.Set();
        QueryResult done = await pending;
        Assert.True(heldUntilReturned);
        Assert.True(done.IsFocus && done.Status == 1, done.ToString());

        using var failing = new Rig(new SimulatorOptions { FailCode = 200 });
        var failed = await Assert.ThrowsAsync<DeviceException>(() => failing.Device.SingleFocusAsync(TimeSpan.FromSeconds(10)));
        Assert.Equal(200, failed.DeviceCode);
    }

    [Fact]
    public async Task TwoThreadsOnOneDeviceTakeTurns()
    {
        // Without the device's own lock the two threads' exchanges would
        // take each other's replies.
        using var rig = new Rig(new SimulatorOptions { FocusMs = 20, Log = true });
        const int Rounds = 15;
        var powers = Task.Run(() =>
        {
            for (int power = 1; power <= Rounds; power++)
            {
                rig.Device.LaserPower(power);
            }
        });
        var focuses = Task.Run(() => Enumerable.Range(0, Rounds).Select(_ => rig.Device.SingleFocus()).ToList());
        await Task.WhenAll(powers, focuses);

        Assert.All(await focuses, result => Assert.True(result.IsFocus && result.Status == 1, result.ToString()));
        Assert.Equal(Rounds, rig.Device.ReadSysInfo().Info3);
        var requests = rig.Simulator.Requests();
        Assert.Equal(Rounds, requests.Count(frame => frame.Command == 0xA8));
        Assert.Equal(Rounds, requests.Count(frame => frame.Command == 0xA1));
    }
}
