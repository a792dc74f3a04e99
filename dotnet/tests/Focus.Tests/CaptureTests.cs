using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using Xunit;

namespace Focus.Tests;

public class CaptureTests : IDisposable
{
    private readonly string _dir = Directory.CreateTempSubdirectory("focus-capture-").FullName;

    public void Dispose() => Directory.Delete(_dir, recursive: true);

    private static string Decode(string path)
    {
        string focusctl = typeof(CaptureTests).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
            .Single(attribute => attribute.Key == "Focusctl").Value!;
        var start = new ProcessStartInfo(focusctl) { RedirectStandardOutput = true, RedirectStandardError = true };
        start.ArgumentList.Add("decode");
        start.ArgumentList.Add("--capture");
        start.ArgumentList.Add(path);
        using Process process = Process.Start(start)!;
        string output = process.StandardOutput.ReadToEnd();
        string errors = process.StandardError.ReadToEnd();
        Assert.True(process.WaitForExit(60_000));
        Assert.True(process.ExitCode == 0, errors);
        return output;
    }

    [Fact]
    public void ACaptureHoldsTheCallsUntilItIsDisposedAndFocusctlDecodesIt()
    {
        using var rig = new Rig();
        string path = Path.Combine(_dir, "line.pcapng");
        rig.Device.LaserOff(); // before: not captured
        int traced = 0;
        rig.Device.Trace += (_, _) => traced++;
        Capture capture;
        using (capture = rig.Device.StartCapture(path))
        {
            rig.Device.LaserOn(80);
        }
        rig.Device.LaserOff(); // after: not captured
        Assert.True(capture.Complete);
        Assert.True(traced > 0, "the capture silenced the trace");

        string decoded = Decode(path);
        string[] requests = decoded.Split('\n').Where(line => line.Contains(">>")).ToArray();
        Assert.Single(requests);
        Assert.Contains("laser-on (A6) 01 50", requests[0]);
        Assert.Contains("laser-on (A6) ack ok", decoded);
        Assert.DoesNotContain("laser-off", decoded);
    }

    [Fact]
    public void ACaptureThatCannotBeMadeThrowsAndOneCutAtItsLimitIsNotComplete()
    {
        using var rig = new Rig();
        Assert.Throws<IOException>(() => rig.Device.StartCapture(Path.Combine(_dir, "missing", "line.pcapng")));
        string path = Path.Combine(_dir, "small.pcapng");
        Capture capture;
        using (capture = rig.Device.StartCapture(path, limitBytes: 120))
        {
            rig.Device.LaserOff();
            rig.Device.LaserOff();
        }
        Assert.False(capture.Complete);
        Assert.True(new FileInfo(path).Length <= 120);
        Assert.Contains(">>", Decode(path));
    }
}
