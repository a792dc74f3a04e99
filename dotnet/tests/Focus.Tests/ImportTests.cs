using System;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Xunit;

namespace Focus.Tests;

// What 32-bit Windows would break and this machine cannot run: every import
// and the trace callback must use the C convention, and every export of the
// header must be bound.
public class ImportTests
{
    private static readonly MethodInfo[] Imports = typeof(NativeMethods)
        .GetMethods(BindingFlags.Static | BindingFlags.NonPublic)
        .Where(method => method.GetCustomAttribute<DllImportAttribute>() != null)
        .ToArray();

    [Fact]
    public void EveryImportAndTheTraceCallbackUseTheCConvention()
    {
        Assert.NotEmpty(Imports);
        Assert.All(Imports, method => Assert.Equal(CallingConvention.Cdecl, method.GetCustomAttribute<DllImportAttribute>()!.CallingConvention));
        Assert.All(Imports, method => Assert.Equal(NativeMethods.Library, method.GetCustomAttribute<DllImportAttribute>()!.Value));
        var callback = typeof(NativeMethods.TraceCallback).GetCustomAttribute<UnmanagedFunctionPointerAttribute>();
        Assert.Equal(CallingConvention.Cdecl, callback?.CallingConvention);
    }

    [Fact]
    public void EveryExportOfTheHeaderIsBound()
    {
        string header = typeof(ImportTests).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
            .Single(attribute => attribute.Key == "FocusHeader").Value!;
        var exports = Regex.Matches(File.ReadAllText(header), @"^FOCUS_API .*FOCUS_CALL (focus_\w+)\(", RegexOptions.Multiline)
            .Select(match => match.Groups[1].Value).ToHashSet();
        // Replaced by focus_single_focus_result, which does what both do.
        exports.ExceptWith(new[] { "focus_single_focus", "focus_single_focus_timeout" });
        Assert.Equal(exports.Order(), Imports.Select(method => method.Name).ToHashSet().Order());
    }
}
