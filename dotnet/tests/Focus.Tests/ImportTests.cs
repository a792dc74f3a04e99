using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Xunit;

namespace Focus.Tests;

// What 32-bit Windows would break and this machine cannot run: every import
// and the trace callback must use the C convention, and every export of the
// header must be bound with the header's types.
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

    // The header's prototypes: name, result type, parameter types.
    private static readonly Dictionary<string, (string Result, string[] Parameters)> Declarations = ReadHeader();

    private static Dictionary<string, (string, string[])> ReadHeader()
    {
        string header = typeof(ImportTests).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
            .Single(attribute => attribute.Key == "FocusHeader").Value!;
        var prototype = new Regex(@"^FOCUS_API\s+(?<result>[^;]*?)\s*FOCUS_CALL\s+(?<name>focus_\w+)\((?<parameters>[^)]*)\);", RegexOptions.Multiline);
        return prototype.Matches(File.ReadAllText(header)).ToDictionary(
            match => match.Groups["name"].Value,
            match => (CType(match.Groups["result"].Value),
                      match.Groups["parameters"].Value.Split(',').Select(parameter => CType(Regex.Replace(parameter.Trim(), @"\w+$", ""))).ToArray()));
    }

    // "const char* " -> "char*": the type without qualifiers or spaces.
    private static string CType(string text) => Regex.Replace(Regex.Replace(text, @"\bconst\b", ""), @"\s", "");

    // What each C type of the header may be bound as.
    private static readonly Dictionary<string, Type[]> Bindings = new()
    {
        ["void"] = new[] { typeof(void) },
        ["int"] = new[] { typeof(int) },
        ["int32_t"] = new[] { typeof(int) },
        ["uint32_t"] = new[] { typeof(uint) },
        ["uint64_t"] = new[] { typeof(ulong) },
        ["void*"] = new[] { typeof(IntPtr) },
        ["char*"] = new[] { typeof(byte[]), typeof(IntPtr) },
        ["DeviceConnection*"] = new[] { typeof(DeviceHandle), typeof(IntPtr) },
        ["SyncTime*"] = new[] { typeof(NativeSyncTime).MakeByRefType() },
        ["QueryResult*"] = new[] { typeof(NativeQueryResult).MakeByRefType() },
        ["SysInfo*"] = new[] { typeof(NativeSysInfo).MakeByRefType() },
        ["FocusFailure*"] = new[] { typeof(NativeFailure).MakeByRefType() },
        ["focus_trace_fn"] = new[] { typeof(NativeMethods.TraceCallback) },
    };

    private static void AssertBinds(string where, string cType, Type bound)
    {
        Assert.True(Bindings.ContainsKey(cType), $"{where}: no binding known for the C type {cType}");
        Assert.True(Bindings[cType].Contains(bound), $"{where}: {bound} does not bind {cType}");
    }

    [Fact]
    public void EveryExportOfTheHeaderIsBound()
    {
        var exports = Declarations.Keys.ToHashSet();
        // Replaced by focus_single_focus_result, which does what both do.
        exports.ExceptWith(new[] { "focus_single_focus", "focus_single_focus_timeout" });
        Assert.Equal(exports.Order(), Imports.Select(method => method.Name).ToHashSet().Order());
    }

    [Fact]
    public void EveryImportHasTheTypesOfTheHeader()
    {
        Assert.Contains("focus_init", Declarations.Keys);
        foreach (MethodInfo import in Imports)
        {
            var (result, parameters) = Declarations[import.Name];
            AssertBinds($"{import.Name} result", result, import.ReturnType);
            var bound = import.GetParameters();
            Assert.True(parameters.Length == bound.Length, $"{import.Name}: {bound.Length} parameters, the header has {parameters.Length}");
            for (int i = 0; i < bound.Length; ++i)
            {
                AssertBinds($"{import.Name} parameter {bound[i].Name}", parameters[i], bound[i].ParameterType);
            }
        }
    }
}
