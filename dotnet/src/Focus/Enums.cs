namespace Focus;

/// <summary>How a <see cref="Device"/> waits for the device's replies.</summary>
public enum WaitMode
{
    /// <summary>Fixed sleeps between reads: the pacing the device is known to
    /// work with. A command answered at once still takes about 50 ms.</summary>
    Paced = 0,

    /// <summary>Each read blocks until bytes arrive, and a call returns as soon
    /// as the reply that decides it is complete. Results and bounds are those
    /// of <see cref="Paced"/>.</summary>
    Prompt = 1,
}

/// <summary>Which replies a command's wait accepts.</summary>
public enum ReplyMatch
{
    /// <summary>The first acknowledgement, whatever command it names (the
    /// library's default).</summary>
    Any = 0,

    /// <summary>Only an acknowledgement naming the command that was
    /// sent.</summary>
    Command = 1,
}

/// <summary>The platform call on the port that a <see cref="TraceEventArgs"/>
/// reports. Later library versions may report numbers not named here.</summary>
public enum TraceEventKind : uint
{
    /// <summary>Bytes the port took.</summary>
    Write = 1,

    /// <summary>Bytes a read returned; reads that returned nothing are not
    /// reported.</summary>
    Read = 2,

    /// <summary>Received bytes discarded before a request; no bytes.</summary>
    Purge = 3,

    /// <summary>Timeouts set: 20 bytes, five little-endian 32-bit
    /// values.</summary>
    Timeouts = 4,

    /// <summary>Timeouts read: 20 bytes as for <see cref="Timeouts"/>, or none
    /// when the read failed.</summary>
    GetTimeouts = 5,

    /// <summary>A wait before a read: 4 bytes, the milliseconds
    /// little-endian.</summary>
    Sleep = 6,

    /// <summary>The port closed; no bytes.</summary>
    Close = 7,
}
