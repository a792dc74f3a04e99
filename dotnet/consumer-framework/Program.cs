// A .NET Framework host as a user writes it, against the package's
// netstandard2.0 assembly. check-package.sh builds it for AnyCPU, x86 and
// x64 to see which focus.dll the package's targets give each, and runs it on
// Mono against two simulators: PLAIN answers everything, FAULTY refuses
// laser-off and fails a single focus with device code 7. Prints each check;
// exits 1 when one failed.
//
//   FrameworkHost.exe PLAIN FAULTY
using System;
using System.Collections.Generic;
using System.Linq;
using Focus;

internal static class Program
{
    private static int failures;

    private static void Check(bool condition, string what)
    {
        Console.WriteLine((condition ? "ok    " : "FAIL  ") + what);
        if (!condition)
        {
            failures++;
        }
    }

    private static void CheckFailure(Device device, int status, int deviceCode, uint command, string what)
    {
        Failure failure = device.LastFailure;
        Check(failure.Status == status && failure.DeviceCode == deviceCode && failure.Command == command,
            $"{what}: {failure}, expected ({status}, {deviceCode}, 0x{command:X2})");
    }

    private static T Expect<T>(Action call, string what) where T : Exception
    {
        try
        {
            call();
        }
        catch (T expected)
        {
            Check(true, $"{what}: {typeof(T).Name}");
            return expected;
        }
        catch (Exception other)
        {
            Check(false, $"{what}: {other.GetType().Name} ({other.Message}), expected {typeof(T).Name}");
            return null!;
        }
        Check(false, $"{what}: no exception, expected {typeof(T).Name}");
        return null!;
    }

    private static void Plain(string port)
    {
        Device device = new Device(port, WaitMode.Prompt);
        using (device)
        {
            Check(device.WaitMode == WaitMode.Prompt, "opened in the prompt wait mode");
            CheckFailure(device, 0, -1, 0, "a fresh connection's failure record");

            var writes = new List<byte[]>();
            EventHandler<TraceEventArgs> onTrace = (sender, e) =>
            {
                if (e.Kind == TraceEventKind.Write)
                {
                    writes.Add(e.Bytes);
                }
            };
            device.Trace += onTrace;
            device.LaserOn(80);
            device.Trace -= onTrace;
            Check(writes.Count == 1 && writes[0].Length == 8 && writes[0][3] == 0xA6 && writes[0][5] == 80,
                "a command: laser on 80, its request seen by the trace callback");
            CheckFailure(device, 0, -1, 0xA6, "laser on");

            device.SyncTimeSet(new SyncTime(0x1234, 0xABCD, 0x0102, 0xFEDC));
            SysInfo info = device.ReadSysInfo();
            Check(info.Info1 == 1 && info.Info3 == 80, $"system information: laser {info.Info1}, power {info.Info3}");
            Check(info.Info2 == 0x1234 && info.Info7 == 0xABCD && info.Info10 == 0x0102 && info.Info11 == 0xFEDC,
                $"system information: the clock words at their offsets ({info})");

            QueryResult focus = device.SingleFocus(TimeSpan.FromSeconds(10));
            Check(focus.IsFocus && focus.Status == 1 && focus.Code == 0 && Math.Abs(focus.Value - 1000) <= 2,
                $"single focus: {focus}, value 1000 +- 2");
            CheckFailure(device, 0, -1, 0xA1, "single focus");

            device.ContinuousFocus();
            List<QueryResult> stream = device.Results(count: 3).ToList();
            Check(stream.Count == 3 && stream.All(result => result.IsFocus && Math.Abs(result.Value - 1000) <= 2),
                $"a stream: {stream.Count} focus results near 1000");
            device.LaserOff();
        }
        Check(device.ToString().EndsWith(", disposed)", StringComparison.Ordinal), "disposed");
        Expect<ObjectDisposedException>(() => device.LaserOff(), "a call after Dispose");
        device.Dispose();
    }

    private static void Faulty(string port)
    {
        using (var device = new Device(port, WaitMode.Prompt))
        {
            DeviceException refusal = Expect<DeviceException>(() => device.LaserOff(), "a refused laser off");
            Check(refusal != null && refusal.Status == -6 && refusal.DeviceCode == null,
                $"the refusal: status {refusal?.Status}, no device code");
            CheckFailure(device, -6, -1, 0xA7, "the refusal");

            DeviceException failed = Expect<DeviceException>(() => device.SingleFocus(TimeSpan.FromSeconds(10)),
                "a failed single focus");
            Check(failed != null && failed.Status == -6 && failed.DeviceCode == 7,
                $"the failed single focus: status {failed?.Status}, device code {failed?.DeviceCode}");
            CheckFailure(device, -6, 7, 0xA1, "the failed single focus");
            Check(device.LastError == "单次对焦失败，设备错误码:7", "its message, decoded from UTF-8: " + device.LastError);
        }
    }

    private static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: FrameworkHost PLAIN FAULTY");
            return 2;
        }
        Type mono = Type.GetType("Mono.Runtime");
        Console.WriteLine($"runtime: {(mono != null ? "Mono" : ".NET Framework")} {Environment.Version}, " +
                          $"{IntPtr.Size * 8}-bit, Focus.Net {typeof(Device).Assembly.GetName().Version}");
        Plain(args[0]);
        Faulty(args[1]);
        Console.WriteLine(failures == 0 ? "all checks passed" : $"{failures} check(s) failed");
        return failures == 0 ? 0 : 1;
    }
}
