// FocusDemo PORT: opens the device, runs a single focus, collects a stream of
// range results for two seconds, and shows what the device says when it fails.
using System;
using System.Linq;
using Focus;

if (args.Length != 1)
{
    Console.Error.WriteLine("usage: FocusDemo PORT   (COM3, /dev/ttyUSB0, or the port focus-sim prints)");
    return 2;
}

try
{
    using var device = new Device(args[0]);
    Console.WriteLine($"Opened {device.Port}");

    QueryResult focus = device.SingleFocus();
    Console.WriteLine($"Single focus: value {focus.Value}");

    device.ContinuousRange();
    var ranges = device.Results(duration: TimeSpan.FromSeconds(2)).Where(result => result.IsRange).ToList();
    device.LaserOff();
    Console.WriteLine(ranges.Count == 0
        ? "No range results in two seconds"
        : $"{ranges.Count} range results in two seconds, {ranges.Min(r => r.Value)} to {ranges.Max(r => r.Value)}");
    return 0;
}
catch (OpenException failure)
{
    Console.Error.WriteLine($"Cannot open the port: {failure.Message}");
}
catch (DeviceException failure) when (failure.DeviceCode is int code)
{
    Console.Error.WriteLine($"The device failed with its code {code}: {failure.Message}");
}
catch (FocusException failure)
{
    Console.Error.WriteLine($"{failure.GetType().Name} (status {failure.Status}): {failure.Message}");
}
return 1;
