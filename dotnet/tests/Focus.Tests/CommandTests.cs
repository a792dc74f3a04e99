using System;
using System.Collections.Generic;
using System.Linq;
using Xunit;

namespace Focus.Tests;

public class CommandTests
{
    // A fresh simulator reports the laser off at power 50, the lift at 0,
    // the clock at 0; the commands that change its state leave their mark in the
    // system information (null: none the simulator shows).
    public static TheoryData<string, byte, byte[], Func<SysInfo, bool>?> Commands => new()
    {
        { nameof(Device.LaserOn), 0xA6, new byte[] { 0x01, 80 }, info => info.Info1 == 1 && info.Info3 == 80 },
        { nameof(Device.LaserOff), 0xA7, new byte[] { 0x01 }, info => info.Info1 == 0 },
        { nameof(Device.LaserPower), 0xA8, new byte[] { 0x01, 200 }, info => info.Info3 == 200 },
        { nameof(Device.LiftControl), 0xAB, new byte[] { 7 }, info => info.Info4 == 7 },
        { nameof(Device.CalibMode), 0xA3, new byte[] { 0x01 }, info => info.Info5 == 1 },
        { nameof(Device.CalibMove), 0xA4, new byte[] { 3, 0x34, 0x12 }, null },
        { nameof(Device.CalibSave), 0xA5, new byte[] { 0x01 }, info => info.Info9 == 0x02 },
        { nameof(Device.SingleRange), 0xA9, new byte[] { 0x01 }, null },
        { nameof(Device.ContinuousFocus), 0xA2, new byte[] { 0x01 }, null },
        { nameof(Device.ContinuousRange), 0xAA, new byte[] { 0x01 }, null },
        { nameof(Device.ExtTriggerSet), 0xAC, new byte[] { 0x01 }, info => info.Info9 == 0x01 },
        { nameof(Device.ExtTriggerFire), 0xAD, new byte[] { 0x01 }, null },
        { nameof(Device.AutoDescend), 0xC1, new byte[] { 0x01 }, null },
        { nameof(Device.FixedCycle), 0xC2, new byte[] { 0x01, 0x02, 0x01, 0xFF, 0xFF }, null },
        {
            nameof(Device.SyncTimeSet), 0xC6, new byte[] { 0x01, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF },
            info => info.Info2 == 1 && info.Info7 == 2 && info.Info10 == 3 && info.Info11 == 65535
        },
        { nameof(Device.SyncTimeGet), 0xC7, new byte[] { 0x01 }, null },
        { nameof(Device.PowerOff), 0xD1, new byte[] { 0x01 }, null },
    };

    private static readonly Dictionary<string, Action<Device>> Calls = new()
    {
        [nameof(Device.LaserOn)] = device => device.LaserOn(80),
        [nameof(Device.LaserOff)] = device => device.LaserOff(),
        [nameof(Device.LaserPower)] = device => device.LaserPower(200),
        [nameof(Device.LiftControl)] = device => device.LiftControl(7),
        [nameof(Device.CalibMode)] = device => device.CalibMode(),
        [nameof(Device.CalibMove)] = device => device.CalibMove(3, 0x1234),
        [nameof(Device.CalibSave)] = device => device.CalibSave(),
        [nameof(Device.SingleRange)] = device => device.SingleRange(),
        [nameof(Device.ContinuousFocus)] = device => device.ContinuousFocus(),
        [nameof(Device.ContinuousRange)] = device => device.ContinuousRange(),
        [nameof(Device.ExtTriggerSet)] = device => device.ExtTriggerSet(),
        [nameof(Device.ExtTriggerFire)] = device => device.ExtTriggerFire(),
        [nameof(Device.AutoDescend)] = device => device.AutoDescend(),
        [nameof(Device.FixedCycle)] = device => device.FixedCycle(0x102, 0xFFFF),
        [nameof(Device.SyncTimeSet)] = device => device.SyncTimeSet(new SyncTime(1, 2, 3, 65535)),
        [nameof(Device.SyncTimeGet)] = device => device.SyncTimeGet(),
        [nameof(Device.PowerOff)] = device => device.PowerOff(),
    };

    [Theory]
    [MemberData(nameof(Commands))]
    public void EachCommandSendsItsFrameAndIsAcknowledged(string method, byte command, byte[] payload, Func<SysInfo, bool>? effect)
    {
        // Paced, the library's default, here; the other tests wait promptly.
        using var rig = new Rig(new SimulatorOptions { Log = true }, WaitMode.Paced);
        Calls[method](rig.Device);
        if (method == nameof(Device.PowerOff))
        {
            // A device that is off answers nothing more.
            Assert.Throws<ReplyTimeoutException>(() => rig.Device.ReadSysInfo());
        }
        else
        {
            SysInfo info = rig.Device.ReadSysInfo();
            Assert.True(effect?.Invoke(info) ?? true, $"{method} left {info}");
        }
        Assert.Equal(
            new[] { $"{command:X2}: {Convert.ToHexString(payload)}", "F5: 01" },
            rig.Simulator.Requests().Select(frame => $"{frame.Command:X2}: {Convert.ToHexString(frame.Payload)}"));
    }

    [Fact]
    public void WaitModeAndReplyMatchAreSetAndReported()
    {
        using var rig = new Rig(waitMode: WaitMode.Paced);
        Assert.Equal((WaitMode.Paced, ReplyMatch.Any), (rig.Device.WaitMode, rig.Device.ReplyMatch));
        rig.Device.WaitMode = WaitMode.Prompt;
        rig.Device.ReplyMatch = ReplyMatch.Command;
        Assert.Equal((WaitMode.Prompt, ReplyMatch.Command), (rig.Device.WaitMode, rig.Device.ReplyMatch));
        rig.Device.LaserOn(3);
        Assert.Equal(3, rig.Device.ReadSysInfo().Info3);
        Assert.True(rig.Device.SingleFocus().IsFocus);
    }
}
