using System;
using System.Linq;
using System.Reflection;
using System.Threading;
using Xunit;

namespace Focus.Tests;

// Every checked value at its bounds reaches the device as itself; one past a
// bound is refused before anything is sent, where the library would have sent
// its low bits.
public class ArgumentTests : IDisposable
{
    private readonly Rig _rig = new(new SimulatorOptions { Log = true });

    public void Dispose() => _rig.Dispose();

    public static TheoryData<string, string> AtTheBounds => new()
    {
        { "LaserOn(0)", "A6: 0100" },
        { "LaserOn(255)", "A6: 01FF" },
        { "LaserPower(0)", "A8: 0100" },
        { "LaserPower(255)", "A8: 01FF" },
        { "LiftControl(0)", "AB: 00" },
        { "LiftControl(255)", "AB: FF" },
        { "CalibMove(0,0)", "A4: 000000" },
        { "CalibMove(255,65535)", "A4: FFFFFF" },
        { "FixedCycle(0,0)", "C2: 0100000000" },
        { "FixedCycle(65535,65535)", "C2: 01FFFFFFFF" },
    };

    [Theory]
    [MemberData(nameof(AtTheBounds))]
    public void ValuesAtTheirBoundsAreSentWhole(string call, string sent)
    {
        Invoke(_rig.Device, call);
        Frame frame = Assert.Single(_rig.Simulator.Requests());
        Assert.Equal(sent, $"{frame.Command:X2}: {Convert.ToHexString(frame.Payload)}");
    }

    [Theory]
    [InlineData("LaserOn(-1)", "power")]
    [InlineData("LaserOn(256)", "power")]
    [InlineData("LaserPower(-1)", "power")]
    [InlineData("LaserPower(256)", "power")]
    [InlineData("LiftControl(-1)", "x")]
    [InlineData("LiftControl(256)", "x")]
    [InlineData("CalibMove(-1,0)", "x")]
    [InlineData("CalibMove(256,0)", "x")]
    [InlineData("CalibMove(0,-1)", "y")]
    [InlineData("CalibMove(0,65536)", "y")]
    [InlineData("FixedCycle(-1,0)", "x")]
    [InlineData("FixedCycle(65536,0)", "x")]
    [InlineData("FixedCycle(0,-1)", "y")]
    [InlineData("FixedCycle(0,65536)", "y")]
    public void ValuesPastTheirBoundsAreRefusedBeforeAnythingIsSent(string call, string parameter)
    {
        var refused = Assert.Throws<ArgumentOutOfRangeException>(() => Invoke(_rig.Device, call));
        Assert.Equal(parameter, refused.ParamName);
        // A command that does get through comes after nothing else.
        _rig.Device.LaserOff();
        Assert.Equal(new byte[] { 0xA7 }, _rig.Simulator.Requests().Select(frame => frame.Command));
    }

    public static TheoryData<string, Action<Device>> RefusedLimits => new()
    {
        { "timeout", device => device.SingleFocus(TimeSpan.Zero) },
        { "timeout", device => device.SingleFocus(TimeSpan.FromMilliseconds(-5)) },
        { "timeout", device => device.SingleFocus(TimeSpan.FromMilliseconds(uint.MaxValue + 1.0)) },
        { "timeout", device => device.SingleFocusAsync(TimeSpan.FromTicks(-1)) },
        { "count", device => device.Results(count: -1) },
        { "duration", device => device.Results(duration: TimeSpan.Zero) },
        { "gap", device => device.Results(gap: TimeSpan.FromSeconds(-1)) },
        { "value", device => device.WaitMode = (WaitMode)2 },
        { "value", device => device.ReplyMatch = (ReplyMatch)(-1) },
    };

    [Theory]
    [MemberData(nameof(RefusedLimits))]
    public void LimitsAndModesOutsideTheirRangeAreRefusedAtTheCall(string parameter, Action<Device> call)
    {
        var refused = Assert.Throws<ArgumentOutOfRangeException>(() => call(_rig.Device));
        Assert.Equal(parameter, refused.ParamName);
        Assert.Empty(_rig.Simulator.Requests());
        Assert.Equal(WaitMode.Prompt, _rig.Device.WaitMode);
        Assert.Equal(ReplyMatch.Any, _rig.Device.ReplyMatch);
    }

    [Fact]
    public void TheLongestFiniteLimitIsAccepted()
    {
        // 4294967295 ms is a limit, not "none"; a refusal ends the run at once.
        using var rig = new Rig(new SimulatorOptions { Refuse = new[] { "A1" } });
        Assert.Throws<DeviceException>(() => rig.Device.SingleFocus(TimeSpan.FromMilliseconds(uint.MaxValue)));
        Assert.Throws<DeviceException>(() => rig.Device.SingleFocus(Timeout.InfiniteTimeSpan));
    }

    [Fact]
    public void ThePortNameIsChecked()
    {
        Assert.Throws<ArgumentNullException>(() => new Device(null!));
        Assert.Throws<ArgumentException>(() => new Device(""));
        Assert.Throws<ArgumentException>(() => new Device(_rig.Simulator.Port + "\0x"));
        Assert.Throws<ArgumentOutOfRangeException>(() => new Device(_rig.Simulator.Port, (WaitMode)7));
    }

    [Fact]
    public void NetworkNamesPassTheChecksAndReachTheLibraryUnchanged()
    {
        string closed;
        using (var listening = new Simulator(new SimulatorOptions { Listen = "0" }))
        {
            closed = listening.Port; // let go here: nothing listens there afterwards
        }
        Assert.Matches(@"^tcp://127\.0\.0\.1:[0-9]+$", closed);
        foreach (string name in new[] { closed, closed.Replace("tcp://", "rfc2217://") })
        {
            var failure = Assert.Throws<OpenException>(() => new Device(name));
            Assert.Contains($"'{name}'", failure.Message);
            Assert.Equal(111, failure.NativeErrorCode); // ECONNREFUSED on Linux
        }
    }

    // "Name(a,b)" called with its integer arguments.
    private static void Invoke(Device device, string call)
    {
        string name = call[..call.IndexOf('(')];
        int[] values = call[(name.Length + 1)..^1].Split(',').Select(int.Parse).ToArray();
        typeof(Device).GetMethod(name)!.Invoke(device, BindingFlags.DoNotWrapExceptions, null, values.Cast<object>().ToArray(), null);
    }
}
