using System;
using System.Diagnostics;
using System.Linq;
using System.Threading;
using Xunit;

namespace Focus.Tests;

public class StreamTests
{
    [Fact]
    public void ResultsEndByCountInTheOrderSentNoneDropped()
    {
        using var rig = new Rig(new SimulatorOptions { Rate = 100, Log = true });
        rig.Device.ContinuousFocus();
        var results = rig.Device.Results(count: 40).ToList();
        rig.Device.LaserOff();

        Assert.Equal(40, results.Count);
        Assert.All(results, result => Assert.True(result.IsFocus && result.Status == 1 && !result.IsRange, result.ToString()));
        // The first 40 results the simulator sent, in order.
        var sent = rig.Simulator.Frames().Where(frame => !frame.ToDevice && frame.Payload.Length == 5 && frame.Payload[0] == 2)
            .Take(40).Select(frame => (ushort)(frame.Payload[3] | frame.Payload[4] << 8));
        Assert.Equal(sent, results.Select(result => result.Value));
    }

    [Fact]
    public void ResultsEndByDuration()
    {
        using var rig = new Rig(new SimulatorOptions { Rate = 50 });
        rig.Device.ContinuousRange();
        var duration = TimeSpan.FromSeconds(1);
        var clock = Stopwatch.StartNew();
        var results = rig.Device.Results(duration: duration, gap: Timeout.InfiniteTimeSpan).ToList();
        clock.Stop();

        Assert.True(clock.Elapsed >= duration, $"ended after {clock.Elapsed}");
        // Generous: the last query's wait may run past the duration.
        Assert.True(clock.Elapsed < duration + TimeSpan.FromSeconds(20), $"ended after {clock.Elapsed}");
        Assert.NotEmpty(results);
        Assert.All(results, result => Assert.True(result.IsRange, result.ToString()));
    }

    [Fact]
    public void ResultsEndByGapAfterTheLastResult()
    {
        using var rig = new Rig();
        rig.Device.ExtTriggerFire();
        var results = rig.Device.Results(gap: TimeSpan.FromMilliseconds(300)).ToList();

        QueryResult fired = Assert.Single(results);
        Assert.True(fired.IsFocus && fired.Status == 1, fired.ToString());
        Assert.Empty(rig.Device.Results(count: 0));
        Assert.False(rig.Device.TryQuery(out _));
    }

    [Fact]
    public void ASingleRangesResultIsCollectedByQuery()
    {
        using var rig = new Rig();
        rig.Device.LiftControl(10);
        rig.Device.SingleRange();
        QueryResult range = rig.Device.Query();
        Assert.True(range.IsRange);
        // The simulator's reading: 20000 - 50 per lift step, +-8.
        Assert.InRange(range.Value, 19500 - 8, 19500 + 8);
    }
}
