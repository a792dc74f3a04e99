using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;

namespace Focus.Tests;

/// <summary>focus-sim's options; null leaves the simulator's default.</summary>
public sealed record SimulatorOptions
{
    public string[] Refuse { get; init; } = Array.Empty<string>();
    public string[] Silent { get; init; } = Array.Empty<string>();
    public int? FailCode { get; init; }
    public double? Corrupt { get; init; }
    public int? Rate { get; init; }
    public int? FocusMs { get; init; }

    /// <summary>An existing serial line for the simulator to serve (--device),
    /// e.g. one end of a pseudo-terminal pair; the host opens the other end.</summary>
    public string? Device { get; init; }

    /// <summary>A TCP port to serve on instead of a line (--listen, "0" for a
    /// free one on loopback); <see cref="Simulator.Port"/> is then the
    /// "tcp://127.0.0.1:PORT" address to open.</summary>
    public string? Listen { get; init; }

    /// <summary>Keep a traffic log, read with <see cref="Simulator.Frames"/>.</summary>
    public bool Log { get; init; }

    internal IEnumerable<string> Arguments(string? logPath)
    {
        foreach (string command in Refuse)
        {
            yield return "--refuse";
            yield return command;
        }
        foreach (string command in Silent)
        {
            yield return "--silent";
            yield return command;
        }
        foreach ((string flag, object? value) in new (string, object?)[]
                 {
                     ("--fail-code", FailCode), ("--corrupt", Corrupt), ("--rate", Rate), ("--focus-ms", FocusMs),
                     ("--device", Device), ("--listen", Listen), ("--log", logPath),
                 })
        {
            if (value != null)
            {
                yield return flag;
                yield return Convert.ToString(value, CultureInfo.InvariantCulture)!;
            }
        }
    }
}

/// <summary>One well-formed frame of the simulator's traffic log.</summary>
public sealed record Frame(bool ToDevice, byte Command, byte[] Payload);

/// <summary>focus-sim on a pseudo-terminal for one test; <see cref="Port"/> is
/// the path to open (with <see cref="SimulatorOptions.Device"/>, the line it
/// serves).</summary>
public sealed class Simulator : IDisposable
{
    // "  12 ms  host->dev  5A 01 02 A6 01 50 D1 16  laser-on (A6) 01 50"
    private static readonly Regex LogLine = new(@"^\s*\d+ ms  (host->dev|dev->host)  ([0-9A-F]{2}(?: [0-9A-F]{2})*)  ");

    private readonly Process _process;
    private readonly string? _logPath;

    public Simulator(SimulatorOptions? options = null)
    {
        options ??= new SimulatorOptions();
        _logPath = options.Log ? Path.Combine(Path.GetTempPath(), $"focus-sim-{Guid.NewGuid():N}.log") : null;
        var start = new ProcessStartInfo(Executable)
        {
            RedirectStandardOutput = true,
            RedirectStandardError = true,
            RedirectStandardInput = true,
            UseShellExecute = false,
        };
        foreach (string argument in options.Arguments(_logPath))
        {
            start.ArgumentList.Add(argument);
        }
        _process = Process.Start(start) ?? throw new InvalidOperationException("focus-sim did not start");
        string? port = _process.StandardOutput.ReadLine();
        if (string.IsNullOrEmpty(port))
        {
            string complaint = _process.StandardError.ReadToEnd();
            _process.WaitForExit();
            throw new InvalidOperationException($"focus-sim did not start: {complaint.Split('\n')[0]}");
        }
        Port = port;
    }

    public string Port { get; }

    /// <summary>focus-sim's path: FOCUS_SIM, else the one the build named.</summary>
    public static string Executable =>
        Environment.GetEnvironmentVariable("FOCUS_SIM") is { Length: > 0 } configured
            ? configured
            : typeof(Simulator).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
                .Single(attribute => attribute.Key == "FocusSimulator").Value!;

    /// <summary>The well-formed frames logged so far, in order.</summary>
    public IReadOnlyList<Frame> Frames()
    {
        if (_logPath is null)
        {
            throw new InvalidOperationException("the simulator was started without Log");
        }
        var frames = new List<Frame>();
        using var reader = new StreamReader(new FileStream(_logPath, FileMode.Open, FileAccess.Read, FileShare.ReadWrite));
        while (reader.ReadLine() is { } line)
        {
            Match match = LogLine.Match(line);
            if (!match.Success)
            {
                throw new InvalidDataException($"unexpected traffic log line: {line}");
            }
            byte[] raw = match.Groups[2].Value.Split(' ').Select(hex => byte.Parse(hex, NumberStyles.HexNumber)).ToArray();
            if (raw.Length >= 6 && raw[0] == 0x5A && raw.Length == 6 + raw[2])
            {
                frames.Add(new Frame(match.Groups[1].Value == "host->dev", raw[3], raw[4..(4 + raw[2])]));
            }
        }
        return frames;
    }

    /// <summary>The frames the host sent.</summary>
    public IReadOnlyList<Frame> Requests() => Frames().Where(frame => frame.ToDevice).ToList();

    public void Dispose()
    {
        if (!_process.HasExited)
        {
            _process.Kill();
        }
        _process.WaitForExit();
        _process.Dispose();
        if (_logPath != null)
        {
            File.Delete(_logPath);
        }
    }
}

/// <summary>A simulator with a device opened on it, both closed at the end.</summary>
public sealed class Rig : IDisposable
{
    public Rig(SimulatorOptions? options = null, WaitMode waitMode = WaitMode.Prompt)
    {
        Simulator = new Simulator(options);
        try
        {
            Device = new Device(Simulator.Port, waitMode);
        }
        catch
        {
            Simulator.Dispose();
            throw;
        }
    }

    public Simulator Simulator { get; }

    public Device Device { get; }

    public void Dispose()
    {
        Device.Dispose();
        Simulator.Dispose();
    }
}
