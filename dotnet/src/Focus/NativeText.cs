using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Focus;

/// <summary>The library's text: NUL-terminated UTF-8, several messages in
/// Chinese.</summary>
internal static class NativeText
{
    internal static string FromUtf8(IntPtr text)
    {
        if (text == IntPtr.Zero)
        {
            return string.Empty;
        }
#if NET8_0_OR_GREATER
        return Marshal.PtrToStringUTF8(text) ?? string.Empty;
#else
        int length = 0;
        while (Marshal.ReadByte(text, length) != 0)
        {
            length++;
        }
        byte[] bytes = new byte[length];
        Marshal.Copy(text, bytes, 0, length);
        return Encoding.UTF8.GetString(bytes);
#endif
    }

    internal static byte[] ToUtf8(string text)
    {
        byte[] bytes = new byte[Encoding.UTF8.GetByteCount(text) + 1];
        Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
        return bytes;
    }
}
