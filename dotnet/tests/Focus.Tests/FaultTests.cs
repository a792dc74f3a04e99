using System;
using System.Linq;
using Xunit;

namespace Focus.Tests;

// Each fault the simulator can play ends in the exception its status names,
// with the device's code as a number and the library's own text.
public class FaultTests
{
    [Fact]
    public void ARefusedCommandIsADeviceExceptionWithoutACode()
    {
        using var rig = new Rig(new SimulatorOptions { Refuse = new[] { "laser-off" } });
        var refused = Assert.Throws<DeviceException>(() => rig.Device.LaserOff());
        Assert.Equal(-6, refused.Status);
        Assert.Null(refused.DeviceCode);
        Assert.Contains("LaserOff", refused.Message);
        Assert.Contains("FOCUS_ERR_DEVICE", refused.Message);
        // The refusal is this command's alone.
        rig.Device.LaserOn(5);
    }

    [Fact]
    public void AFailedSingleFocusCarriesTheDevicesCode()
    {
        using var rig = new Rig(new SimulatorOptions { FailCode = 7 });
        var failed = Assert.Throws<DeviceException>(() => rig.Device.SingleFocus());
        Assert.Equal(7, failed.DeviceCode);
        Assert.Equal(-6, failed.Status);
        Assert.Contains("device error code 7", failed.Message);
        Assert.EndsWith(": 单次对焦失败，设备错误码:7", failed.Message);
        Assert.Equal("单次对焦失败，设备错误码:7", rig.Device.LastError);
        Failure last = rig.Device.LastFailure;
        Assert.Equal((-6, 7, 0xA1u), (last.Status, last.DeviceCode, last.Command));

        // A success clears the record but not the stored text.
        rig.Device.LaserOff();
        last = rig.Device.LastFailure;
        Assert.Equal((0, -1, 0xA7u), (last.Status, last.DeviceCode, last.Command));
        Assert.Equal("单次对焦失败，设备错误码:7", rig.Device.LastError);
    }

    [Fact]
    public void ARefusedSingleFocusHasNoDeviceCode()
    {
        using var rig = new Rig(new SimulatorOptions { Refuse = new[] { "A1" } });
        var refused = Assert.Throws<DeviceException>(() => rig.Device.SingleFocus());
        Assert.Null(refused.DeviceCode);
        Assert.EndsWith(": 单次对焦被设备拒绝", refused.Message);
        Assert.Equal(-1, rig.Device.LastFailure.DeviceCode);
    }

    public static TheoryData<SimulatorOptions, string> Unanswered => new()
    {
        { new SimulatorOptions { Silent = new[] { "laser-off", "sys-info", "single-focus" } }, "silent" },
        { new SimulatorOptions { Corrupt = 1 }, "corrupt" },
    };

    [Theory]
    [MemberData(nameof(Unanswered))]
    public void NoUsableReplyIsAReplyTimeout(SimulatorOptions options, string fault)
    {
        using var rig = new Rig(options);
        Assert.Equal(-8, Assert.Throws<ReplyTimeoutException>(() => rig.Device.LaserOff()).Status);
        Assert.Throws<ReplyTimeoutException>(() => rig.Device.ReadSysInfo());
        var waited = Assert.Throws<ReplyTimeoutException>(() => rig.Device.SingleFocus(TimeSpan.FromMilliseconds(400)));
        Assert.True(waited.Message.EndsWith(": 单次对焦等待超时"), $"{fault}: {waited.Message}");
        Assert.Throws<ReplyTimeoutException>(() => rig.Device.Query());
        Assert.False(rig.Device.TryQuery(out QueryResult nothing));
        Assert.Equal(default, nothing);
        Assert.Equal(-8, rig.Device.LastFailure.Status);
    }

    [Fact]
    public void APortThatCannotBeOpenedSaysWhy()
    {
        string missing = $"/dev/focus-no-such-port-{Guid.NewGuid():N}";
        var failed = Assert.Throws<OpenException>(() => new Device(missing));
        Assert.Equal(2, failed.NativeErrorCode); // ENOENT
        Assert.Contains(missing, failed.Message);

        using var simulator = new Simulator();
        using var first = new Device(simulator.Port);
        // The port is exclusive: a second program would mix its replies in.
        var taken = Assert.Throws<OpenException>(() => new Device(simulator.Port));
        Assert.NotEqual(0, taken.NativeErrorCode);
        first.LaserOff();

        // focus_init returns no status: the exception's says so rather than
        // borrowing one that calls return.
        foreach (var failure in new[] { failed, taken })
        {
            Assert.Equal(int.MinValue, failure.Status);
            Assert.Equal(OpenException.NoStatus, failure.Status);
        }
    }
}
