using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Threading;
using System.Threading.Tasks;

namespace Focus;

// Ending a call from outside (focus_cancel), and an async twin of every
// method that waits for the device: each runs the blocking call on a thread
// of its own and, when its token fires, ends the library's wait at once.
public sealed partial class Device
{
    // How often a fired token's cancel is repeated while the call has not
    // yet reached the library (a cancel with no call in progress does
    // nothing).
    private static readonly TimeSpan CancelRepeat = TimeSpan.FromMilliseconds(20);

    /// <summary>Ends the call in progress on this device at once
    /// (focus_cancel): on its thread it throws <see cref="CancelledException"/>.
    /// Meant for another thread, such as a Stop button's. A cancel when no call
    /// is in progress does nothing and affects no later call; on a disposed
    /// device too. Never throws.</summary>
    public void Cancel()
    {
        bool added = false;
        try
        {
            _handle.DangerousAddRef(ref added);
            NativeMethods.focus_cancel(_handle.DangerousGetHandle());
        }
        catch (ObjectDisposedException)
        {
            // Disposed: no call to end.
        }
        finally
        {
            if (added)
            {
                _handle.DangerousRelease();
            }
        }
    }

    /// <summary>As <see cref="Dispose"/>, on another thread: a call in
    /// progress is cancelled first.</summary>
    public ValueTask DisposeAsync()
    {
        Dispose();
        return default;
    }

    // Runs `call` on a thread of its own; when `token` fires, cancels the
    // call until it has returned, and throws OperationCanceledException
    // with the token unless the call ended on its own first.
    private async Task<T> RunAsync<T>(Func<T> call, CancellationToken token)
    {
        token.ThrowIfCancellationRequested();
        lock (_gate)
        {
            EnsureUsable();
        }
        Task<T> work = Task.Factory.StartNew(call, CancellationToken.None, TaskCreationOptions.LongRunning, TaskScheduler.Default);
        using (token.Register(() => _ = CancelUntilDone(work)))
        {
            try
            {
                return await work.ConfigureAwait(false);
            }
            catch (CancelledException) when (token.IsCancellationRequested)
            {
                throw new OperationCanceledException(token);
            }
        }
    }

    private async Task CancelUntilDone(Task work)
    {
        try
        {
            while (!work.IsCompleted)
            {
                Cancel();
                await Task.WhenAny(work, Task.Delay(CancelRepeat)).ConfigureAwait(false);
            }
        }
        catch
        {
            // Nothing may escape a background task.
        }
    }

    private Task RunAsync(Action call, CancellationToken token) => RunAsync<bool>(() => { call(); return true; }, token);

    // ---- generated from the command table by scripts/generate_command_surfaces.py: begin
    /// <summary><see cref="ContinuousFocus"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task ContinuousFocusAsync(CancellationToken cancellationToken = default) =>
        RunAsync(ContinuousFocus, cancellationToken);

    /// <summary><see cref="CalibMode"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task CalibModeAsync(CancellationToken cancellationToken = default) =>
        RunAsync(CalibMode, cancellationToken);

    /// <summary><see cref="CalibMove"/>, ended by <paramref name="cancellationToken"/>.</summary>
    /// <exception cref="OperationCanceledException">The token fired first.</exception>
    public Task CalibMoveAsync(int x, int y, CancellationToken cancellationToken = default)
    {
        CheckRange(x, byte.MaxValue, nameof(x));
        CheckRange(y, ushort.MaxValue, nameof(y));
        return RunAsync(() => CalibMove(x, y), cancellationToken);
    }

    /// <summary><see cref="CalibSave"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task CalibSaveAsync(CancellationToken cancellationToken = default) =>
        RunAsync(CalibSave, cancellationToken);

    /// <summary><see cref="LaserOn"/>, ended by <paramref name="cancellationToken"/>.</summary>
    /// <exception cref="OperationCanceledException">The token fired first.</exception>
    public Task LaserOnAsync(int power, CancellationToken cancellationToken = default)
    {
        CheckRange(power, byte.MaxValue, nameof(power));
        return RunAsync(() => LaserOn(power), cancellationToken);
    }

    /// <summary><see cref="LaserOff"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task LaserOffAsync(CancellationToken cancellationToken = default) =>
        RunAsync(LaserOff, cancellationToken);

    /// <summary><see cref="LaserPower"/>, ended by <paramref name="cancellationToken"/>.</summary>
    /// <exception cref="OperationCanceledException">The token fired first.</exception>
    public Task LaserPowerAsync(int power, CancellationToken cancellationToken = default)
    {
        CheckRange(power, byte.MaxValue, nameof(power));
        return RunAsync(() => LaserPower(power), cancellationToken);
    }

    /// <summary><see cref="SingleRange"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task SingleRangeAsync(CancellationToken cancellationToken = default) =>
        RunAsync(SingleRange, cancellationToken);

    /// <summary><see cref="ContinuousRange"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task ContinuousRangeAsync(CancellationToken cancellationToken = default) =>
        RunAsync(ContinuousRange, cancellationToken);

    /// <summary><see cref="LiftControl"/>, ended by <paramref name="cancellationToken"/>.</summary>
    /// <exception cref="OperationCanceledException">The token fired first.</exception>
    public Task LiftControlAsync(int x, CancellationToken cancellationToken = default)
    {
        CheckRange(x, byte.MaxValue, nameof(x));
        return RunAsync(() => LiftControl(x), cancellationToken);
    }

    /// <summary><see cref="ExtTriggerSet"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task ExtTriggerSetAsync(CancellationToken cancellationToken = default) =>
        RunAsync(ExtTriggerSet, cancellationToken);

    /// <summary><see cref="ExtTriggerFire"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task ExtTriggerFireAsync(CancellationToken cancellationToken = default) =>
        RunAsync(ExtTriggerFire, cancellationToken);

    /// <summary><see cref="AutoDescend"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task AutoDescendAsync(CancellationToken cancellationToken = default) =>
        RunAsync(AutoDescend, cancellationToken);

    /// <summary><see cref="FixedCycle"/>, ended by <paramref name="cancellationToken"/>.</summary>
    /// <exception cref="OperationCanceledException">The token fired first.</exception>
    public Task FixedCycleAsync(int x, int y, CancellationToken cancellationToken = default)
    {
        CheckRange(x, ushort.MaxValue, nameof(x));
        CheckRange(y, ushort.MaxValue, nameof(y));
        return RunAsync(() => FixedCycle(x, y), cancellationToken);
    }

    /// <summary><see cref="SyncTimeGet"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task SyncTimeGetAsync(CancellationToken cancellationToken = default) =>
        RunAsync(SyncTimeGet, cancellationToken);

    /// <summary><see cref="PowerOff"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task PowerOffAsync(CancellationToken cancellationToken = default) =>
        RunAsync(PowerOff, cancellationToken);

    // ---- generated from the command table: end

    /// <summary><see cref="SyncTimeSet"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task SyncTimeSetAsync(SyncTime time, CancellationToken cancellationToken = default) =>
        RunAsync(() => SyncTimeSet(time), cancellationToken);

    /// <summary><see cref="SingleFocus"/>, ended by <paramref name="cancellationToken"/>:
    /// the library's wait ends at once when the token fires.</summary>
    /// <param name="timeout">As for <see cref="SingleFocus"/>.</param>
    /// <param name="cancellationToken">Ends the run (focus_cancel).</param>
    /// <exception cref="OperationCanceledException">The token fired first.</exception>
    public Task<QueryResult> SingleFocusAsync(TimeSpan? timeout, CancellationToken cancellationToken)
    {
        uint limit = SingleFocusLimit(timeout);
        return RunAsync(() => SingleFocusFor(limit), cancellationToken);
    }

    /// <summary><see cref="Query"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task<QueryResult> QueryAsync(CancellationToken cancellationToken = default) => RunAsync(Query, cancellationToken);

    /// <summary><see cref="ReadSysInfo"/>, ended by <paramref name="cancellationToken"/>.</summary>
    public Task<SysInfo> ReadSysInfoAsync(CancellationToken cancellationToken = default) => RunAsync(ReadSysInfo, cancellationToken);

    /// <summary><see cref="Results"/> as an async stream: each result is one
    /// <see cref="QueryAsync"/>, and <paramref name="cancellationToken"/> ends
    /// the query in progress at once.</summary>
    /// <exception cref="OperationCanceledException">The token fired.</exception>
    public IAsyncEnumerable<QueryResult> ResultsAsync(
        int? count = null, TimeSpan? duration = null, TimeSpan? gap = null, CancellationToken cancellationToken = default)
    {
        IEnumerable<QueryResult> results = Results(count, duration, gap);
        return StreamResults(results, cancellationToken);
    }

    private async IAsyncEnumerable<QueryResult> StreamResults(
        IEnumerable<QueryResult> results, [EnumeratorCancellation] CancellationToken cancellationToken)
    {
        using IEnumerator<QueryResult> each = results.GetEnumerator();
        while (await RunAsync(each.MoveNext, cancellationToken).ConfigureAwait(false))
        {
            yield return each.Current;
        }
    }
}
