using System;
using Xunit;

namespace Focus.Tests;

// The binding's rule on which failures store a message on the connection
// (Device.StoresMessage) against what the library does, for every failure
// the simulator can bring about: a fresh connection's text is empty, so a
// call stored a message exactly when the text is no longer empty. Where
// the two differ, an exception would show an earlier call's message as
// this call's, or hide this call's.
public class StoredMessageTests
{
    public static TheoryData<string, SimulatorOptions, Action<Device>, string, int> Failures => new()
    {
        { "command refused", new SimulatorOptions { Refuse = new[] { "laser-off" } }, d => d.LaserOff(), nameof(Device.Stores.Sending), -6 },
        { "command unanswered", new SimulatorOptions { Silent = new[] { "laser-off" } }, d => d.LaserOff(), nameof(Device.Stores.Sending), -8 },
        { "sys-info unanswered", new SimulatorOptions { Silent = new[] { "sys-info" } }, d => d.ReadSysInfo(), nameof(Device.Stores.Sending), -8 },
        { "single focus failed", new SimulatorOptions { FailCode = 7 }, d => d.SingleFocus(), nameof(Device.Stores.SingleFocus), -6 },
        { "single focus refused", new SimulatorOptions { Refuse = new[] { "single-focus" } }, d => d.SingleFocus(), nameof(Device.Stores.SingleFocus), -6 },
        {
            "single focus unanswered", new SimulatorOptions { Silent = new[] { "single-focus" } },
            d => d.SingleFocus(TimeSpan.FromMilliseconds(300)), nameof(Device.Stores.SingleFocus), -8
        },
        { "query with no result", new SimulatorOptions(), d => d.Query(), nameof(Device.Stores.Collecting), -8 },
    };

    [Theory]
    [MemberData(nameof(Failures))]
    public void TheBindingShowsAMessageExactlyWhenTheLibraryStoredOne(
        string failure, SimulatorOptions options, Action<Device> call, string stores, int status)
    {
        using var rig = new Rig(options);
        Assert.Equal(string.Empty, rig.Device.LastError);
        var raised = Assert.ThrowsAny<FocusException>(() => call(rig.Device));
        Assert.Equal(status, raised.Status);
        string stored = rig.Device.LastError;
        Assert.True(Device.StoresMessage(Enum.Parse<Device.Stores>(stores), status) == (stored.Length > 0), $"{failure}: the library left \"{stored}\"");
    }
}
