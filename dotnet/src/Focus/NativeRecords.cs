using System.Runtime.InteropServices;

namespace Focus;

// The records as the library lays them out, byte for byte. They cross the
// boundary by pointer, so a field out of place would corrupt memory: the
// tests assert each size.

[StructLayout(LayoutKind.Sequential, Pack = 1)]
internal struct NativeSyncTime
{
    internal ushort Word1;
    internal ushort Word2;
    internal ushort Word3;
    internal ushort Word4;
}

[StructLayout(LayoutKind.Sequential, Pack = 1)]
internal struct NativeQueryResult
{
    internal byte Kind;
    internal byte Status;
    internal byte Code;
    internal ushort Value;
}

[StructLayout(LayoutKind.Sequential, Pack = 1)]
internal struct NativeSysInfo
{
    internal byte Info1;
    internal ushort Info2;
    internal byte Info3;
    internal byte Info4;
    internal byte Info5;
    internal byte Info6;
    internal ushort Info7;
    internal byte Info8;
    internal byte Info9;
    internal ushort Info10;
    internal ushort Info11;
}

[StructLayout(LayoutKind.Sequential, Pack = 1)]
internal struct NativeFailure
{
    internal int Status;
    internal int DeviceCode;
    internal uint Command;
}
