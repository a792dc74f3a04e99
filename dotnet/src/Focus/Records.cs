using System;

namespace Focus;

/// <summary>A reply the device sent: a focus or range result, or the
/// completion of a single focus.</summary>
public readonly struct QueryResult : IEquatable<QueryResult>
{
    /// <summary>Creates a result, e.g. for a host's own tests.</summary>
    public QueryResult(byte kind, byte status, byte code, ushort value)
    {
        Kind = kind;
        Status = status;
        Code = code;
        Value = value;
    }

    internal QueryResult(NativeQueryResult record)
        : this(record.Kind, record.Status, record.Code, record.Value)
    {
    }

    /// <summary>2 a focus result, 3 a range result, 1 an acknowledgement.</summary>
    public byte Kind { get; }

    /// <summary>1 when the device accepted or succeeded.</summary>
    public byte Status { get; }

    /// <summary>The device's error code.</summary>
    public byte Code { get; }

    /// <summary>The reading; 0 when the reply carried none.</summary>
    public ushort Value { get; }

    /// <summary>Whether this is a focus result (<see cref="Kind"/> 2).</summary>
    public bool IsFocus => Kind == 2;

    /// <summary>Whether this is a range result (<see cref="Kind"/> 3).</summary>
    public bool IsRange => Kind == 3;

    /// <inheritdoc />
    public bool Equals(QueryResult other) =>
        Kind == other.Kind && Status == other.Status && Code == other.Code && Value == other.Value;

    /// <inheritdoc />
    public override bool Equals(object? obj) => obj is QueryResult other && Equals(other);

    /// <inheritdoc />
    public override int GetHashCode() => Kind | (Status << 8) | (Code << 16) ^ (Value << 12);

    /// <summary>Whether two results hold the same bytes.</summary>
    public static bool operator ==(QueryResult left, QueryResult right) => left.Equals(right);

    /// <summary>Whether two results differ.</summary>
    public static bool operator !=(QueryResult left, QueryResult right) => !left.Equals(right);

    /// <inheritdoc />
    public override string ToString() => $"QueryResult(Kind={Kind}, Status={Status}, Code={Code}, Value={Value})";
}

/// <summary>The device's system information: payload bytes 0 to 14 of its
/// reply, field by field. The library gives the fields no meaning.</summary>
public readonly struct SysInfo : IEquatable<SysInfo>
{
    internal SysInfo(NativeSysInfo record)
    {
        Info1 = record.Info1;
        Info2 = record.Info2;
        Info3 = record.Info3;
        Info4 = record.Info4;
        Info5 = record.Info5;
        Info6 = record.Info6;
        Info7 = record.Info7;
        Info8 = record.Info8;
        Info9 = record.Info9;
        Info10 = record.Info10;
        Info11 = record.Info11;
    }

    /// <summary>Payload byte 0.</summary>
    public byte Info1 { get; }

    /// <summary>Payload bytes 1 and 2, little-endian.</summary>
    public ushort Info2 { get; }

    /// <summary>Payload byte 3.</summary>
    public byte Info3 { get; }

    /// <summary>Payload byte 4.</summary>
    public byte Info4 { get; }

    /// <summary>Payload byte 5.</summary>
    public byte Info5 { get; }

    /// <summary>Payload byte 6.</summary>
    public byte Info6 { get; }

    /// <summary>Payload bytes 7 and 8, little-endian.</summary>
    public ushort Info7 { get; }

    /// <summary>Payload byte 9.</summary>
    public byte Info8 { get; }

    /// <summary>Payload byte 10.</summary>
    public byte Info9 { get; }

    /// <summary>Payload bytes 11 and 12, little-endian.</summary>
    public ushort Info10 { get; }

    /// <summary>Payload bytes 13 and 14, little-endian.</summary>
    public ushort Info11 { get; }

    /// <inheritdoc />
    public bool Equals(SysInfo other) =>
        Info1 == other.Info1 && Info2 == other.Info2 && Info3 == other.Info3 && Info4 == other.Info4 &&
        Info5 == other.Info5 && Info6 == other.Info6 && Info7 == other.Info7 && Info8 == other.Info8 &&
        Info9 == other.Info9 && Info10 == other.Info10 && Info11 == other.Info11;

    /// <inheritdoc />
    public override bool Equals(object? obj) => obj is SysInfo other && Equals(other);

    /// <inheritdoc />
    public override int GetHashCode() => (Info1 | (Info3 << 8) | (Info4 << 16) | (Info5 << 24)) ^ (Info2 << 4) ^ Info7 ^ (Info10 << 16) ^ Info11;

    /// <inheritdoc />
    public override string ToString() =>
        $"SysInfo({Info1}, {Info2}, {Info3}, {Info4}, {Info5}, {Info6}, {Info7}, {Info8}, {Info9}, {Info10}, {Info11})";
}

/// <summary>The four clock words that <see cref="Device.SyncTimeSet"/> sends,
/// in this order.</summary>
public readonly struct SyncTime : IEquatable<SyncTime>
{
    /// <summary>Creates the four words.</summary>
    public SyncTime(ushort word1, ushort word2, ushort word3, ushort word4)
    {
        Word1 = word1;
        Word2 = word2;
        Word3 = word3;
        Word4 = word4;
    }

    /// <summary>The first word sent.</summary>
    public ushort Word1 { get; }

    /// <summary>The second word sent.</summary>
    public ushort Word2 { get; }

    /// <summary>The third word sent.</summary>
    public ushort Word3 { get; }

    /// <summary>The fourth word sent.</summary>
    public ushort Word4 { get; }

    internal NativeSyncTime ToNative() =>
        new NativeSyncTime { Word1 = Word1, Word2 = Word2, Word3 = Word3, Word4 = Word4 };

    /// <inheritdoc />
    public bool Equals(SyncTime other) =>
        Word1 == other.Word1 && Word2 == other.Word2 && Word3 == other.Word3 && Word4 == other.Word4;

    /// <inheritdoc />
    public override bool Equals(object? obj) => obj is SyncTime other && Equals(other);

    /// <inheritdoc />
    public override int GetHashCode() => (Word1 | (Word2 << 16)) ^ (Word3 << 8) ^ (Word4 << 24);

    /// <inheritdoc />
    public override string ToString() => $"SyncTime({Word1}, {Word2}, {Word3}, {Word4})";
}

/// <summary>The outcome of a connection's last call that sent a request or
/// collected replies, as the library recorded it.</summary>
public readonly struct Failure
{
    internal Failure(NativeFailure record)
    {
        Status = record.Status;
        DeviceCode = record.DeviceCode;
        Command = record.Command;
    }

    /// <summary>The status the call returned; 0 after a success.</summary>
    public int Status { get; }

    /// <summary>The device's own error code from a failed single focus (0 to
    /// 255); -1 when the device sent none.</summary>
    public int DeviceCode { get; }

    /// <summary>The command byte the call sent; 0 for <see cref="Device.Query"/>,
    /// which sends none.</summary>
    public uint Command { get; }

    /// <inheritdoc />
    public override string ToString() => $"Failure(Status={Status}, DeviceCode={DeviceCode}, Command=0x{Command:X2})";
}

/// <summary>One platform call a connection made on its port.</summary>
public sealed class TraceEventArgs : EventArgs
{
    internal TraceEventArgs(TraceEventKind kind, byte[] bytes, ulong tickMs)
    {
        Kind = kind;
        Bytes = bytes;
        TickMs = tickMs;
    }

    /// <summary>The platform call; a number outside the enum for an event of a
    /// later library.</summary>
    public TraceEventKind Kind { get; }

    /// <summary>A copy of the call's bytes (see <see cref="TraceEventKind"/>);
    /// empty for none.</summary>
    public byte[] Bytes { get; }

    /// <summary>The system's millisecond tick when the call returned.</summary>
    public ulong TickMs { get; }
}
