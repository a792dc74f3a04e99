using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Xunit;

namespace Focus.Tests;

// The records cross the boundary by pointer: a size or offset that differs
// from the library's layout corrupts the caller's memory.
public class RecordLayoutTests
{
    [Fact]
    public void RecordsHaveTheLibrarysSizes()
    {
        Assert.Equal(8, Marshal.SizeOf<NativeSyncTime>());
        Assert.Equal(5, Marshal.SizeOf<NativeQueryResult>());
        Assert.Equal(15, Marshal.SizeOf<NativeSysInfo>());
        Assert.Equal(12, Marshal.SizeOf<NativeFailure>());
        // Blittable: the managed layout is the one passed, without a copy.
        Assert.Equal(5, Unsafe.SizeOf<NativeQueryResult>());
        Assert.Equal(15, Unsafe.SizeOf<NativeSysInfo>());
    }

    [Theory]
    [InlineData(typeof(NativeQueryResult), nameof(NativeQueryResult.Value), 3)]
    [InlineData(typeof(NativeSysInfo), nameof(NativeSysInfo.Info2), 1)]
    [InlineData(typeof(NativeSysInfo), nameof(NativeSysInfo.Info7), 7)]
    [InlineData(typeof(NativeSysInfo), nameof(NativeSysInfo.Info10), 11)]
    [InlineData(typeof(NativeSysInfo), nameof(NativeSysInfo.Info11), 13)]
    [InlineData(typeof(NativeSyncTime), nameof(NativeSyncTime.Word4), 6)]
    [InlineData(typeof(NativeFailure), nameof(NativeFailure.Command), 8)]
    public void UnalignedFieldsSitWhereTheLibraryPutsThem(System.Type record, string field, int offset)
    {
        Assert.Equal(offset, (int)Marshal.OffsetOf(record, field));
    }
}
