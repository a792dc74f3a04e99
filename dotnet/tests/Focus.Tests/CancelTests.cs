using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Reflection;
using System.Threading;
using System.Threading.Tasks;
using Xunit;

namespace Focus.Tests;

// Ending a call from outside: a token, Cancel() and Dispose from another
// thread. The simulator acknowledges a single focus and completes it only
// after ten minutes, so a wait that was not really ended would hold the test
// that long.
public class CancelTests
{
    private const int NeverMs = 600000;

    [Fact]
    public async Task ATokenEndsAnUnlimitedSingleFocusWithinTwoHundredMilliseconds()
    {
        using var simulator = new Simulator(new SimulatorOptions { FocusMs = NeverMs });
        using var device = new Device(simulator.Port);
        // A process's first async call compiles its path: made before the
        // clock starts, so that the clock times the cancel and not the JIT.
        await device.LaserOffAsync();
        using var cancellation = new CancellationTokenSource(TimeSpan.FromMilliseconds(50));
        var clock = Stopwatch.StartNew();
        var error = await Assert.ThrowsAnyAsync<OperationCanceledException>(
            () => device.SingleFocusAsync(Timeout.InfiniteTimeSpan, cancellation.Token));
        Assert.True(clock.ElapsedMilliseconds <= 200, $"returned after {clock.ElapsedMilliseconds} ms");
        Assert.Equal(cancellation.Token, error.CancellationToken);

        // The connection is free for the next call at once.
        await device.LaserOffAsync();
        device.ReadSysInfo();
    }

    [Fact]
    public async Task ResultsAsyncCancelledMidStreamEndsTheQueryInProgress()
    {
        using var simulator = new Simulator(new SimulatorOptions { Rate = 20 });
        using var device = new Device(simulator.Port);
        await device.ContinuousFocusAsync();
        using var cancellation = new CancellationTokenSource();
        var seen = new List<QueryResult>();
        await Assert.ThrowsAnyAsync<OperationCanceledException>(async () =>
        {
            await foreach (QueryResult result in device.ResultsAsync(cancellationToken: cancellation.Token))
            {
                seen.Add(result);
                if (seen.Count == 3)
                {
                    cancellation.Cancel();
                }
            }
        });
        Assert.Equal(3, seen.Count);
        Assert.All(seen, result => Assert.Equal(2, result.Kind));
        device.LaserOff();
    }

    [Fact]
    public async Task DisposeDuringACallCancelsItAndReturnsAfterIt()
    {
        using var simulator = new Simulator(new SimulatorOptions { FocusMs = NeverMs });
        var device = new Device(simulator.Port);
        var written = new TaskCompletionSource<bool>(TaskCreationOptions.RunContinuationsAsynchronously);
        device.Trace += (_, e) =>
        {
            if (e.Kind == TraceEventKind.Write)
            {
                written.TrySetResult(true);
            }
        };
        Task<QueryResult> call = device.SingleFocusAsync(Timeout.InfiniteTimeSpan);
        Assert.Same(written.Task, await Task.WhenAny(written.Task, Task.Delay(TimeSpan.FromSeconds(10))));

        // The call has left the library when Dispose returns; its task is
        // completed by the pool just after.
        device.Dispose();
        Assert.Same(call, await Task.WhenAny(call, Task.Delay(TimeSpan.FromSeconds(10))));
        var error = await Assert.ThrowsAsync<CancelledException>(() => call);
        Assert.Equal(-10, error.Status);
        device.Cancel(); // disposed: nothing, and no exception
        await device.DisposeAsync();
    }

    // The server goes while a call waits: the call ends at once with the
    // distinct exception, which carries the system's code and is still a
    // NotOpenException for hosts that catch that.
    [Fact]
    public async Task ALineThatGoesThrowsLineGoneExceptionWithTheSystemsCode()
    {
        var simulator = new Simulator(new SimulatorOptions { Listen = "0", FocusMs = NeverMs });
        using var device = new Device(simulator.Port);
        var written = new TaskCompletionSource<bool>(TaskCreationOptions.RunContinuationsAsynchronously);
        device.Trace += (_, e) =>
        {
            if (e.Kind == TraceEventKind.Write)
            {
                written.TrySetResult(true);
            }
        };
        Task<QueryResult> call = device.SingleFocusAsync(Timeout.InfiniteTimeSpan, CancellationToken.None);
        Assert.Same(written.Task, await Task.WhenAny(written.Task, Task.Delay(TimeSpan.FromSeconds(10))));

        simulator.Dispose();
        Assert.Same(call, await Task.WhenAny(call, Task.Delay(TimeSpan.FromSeconds(10))));
        var gone = await Assert.ThrowsAsync<LineGoneException>(() => call);
        Assert.True(gone.LineError > 0, $"line error {gone.LineError}");
        Assert.IsAssignableFrom<NotOpenException>(gone);
        Assert.Equal(gone.LineError, Assert.Throws<LineGoneException>(() => device.LaserOff()).LineError);
    }

    [Fact]
    public void CancelWithNoCallInProgressAffectsNoLaterCall()
    {
        using var simulator = new Simulator();
        using var device = new Device(simulator.Port);
        device.Cancel();
        device.Cancel();
        device.LaserOff();
        Assert.Equal(2, device.SingleFocus().Kind);
    }

    // Every public method that waits for the device has a twin named
    // ...Async with the same parameters and a CancellationToken last.
    [Fact]
    public void EveryBlockingMethodHasAnAsyncTwinTakingACancellationToken()
    {
        // StartCapture opens a file and sends nothing: it never waits for the device.
        var notWaiting = new HashSet<string> { "Dispose", "DisposeAsync", "Cancel", "ToString", "TryQuery", "Results", "ResultsAsync",
                                               "StartCapture" };
        MethodInfo[] methods = typeof(Device).GetMethods(BindingFlags.Public | BindingFlags.Instance | BindingFlags.DeclaredOnly);
        var blocking = methods.Where(m => !m.IsSpecialName && !notWaiting.Contains(m.Name)
                                          && !typeof(Task).IsAssignableFrom(m.ReturnType)).ToList();
        Assert.NotEmpty(blocking);
        foreach (MethodInfo method in blocking)
        {
            Type[] expected = method.GetParameters().Select(p => p.ParameterType).Append(typeof(CancellationToken)).ToArray();
            MethodInfo? twin = typeof(Device).GetMethod(method.Name + "Async", expected);
            Assert.True(twin != null, $"{method.Name} has no {method.Name}Async(..., CancellationToken)");
            Type result = method.ReturnType == typeof(void) ? typeof(Task) : typeof(Task<>).MakeGenericType(method.ReturnType);
            Assert.Equal(result, twin!.ReturnType);
        }
        MethodInfo results = typeof(Device).GetMethod(nameof(Device.ResultsAsync))!;
        Assert.Equal(typeof(IAsyncEnumerable<QueryResult>), results.ReturnType);
        Assert.Equal(typeof(CancellationToken), results.GetParameters().Last().ParameterType);
    }
}
