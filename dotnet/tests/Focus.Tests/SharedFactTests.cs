using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using Xunit;

namespace Focus.Tests;

// The statuses and the single focus default as the package states them are
// those of focus.h and the library: a status added or renumbered there, or
// the default changed, fails here rather than leaving the package behind.
public class SharedFactTests
{
    private static readonly string Header = typeof(SharedFactTests).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
        .Single(attribute => attribute.Key == "FocusHeader").Value!;

    // focus.h's status codes: name and value.
    private static List<(string Name, int Value)> HeaderStatuses()
    {
        var define = new Regex(@"^#define (?<name>FOCUS_(?:OK|ERR_\w+)) \(?(?<value>-?\d+)\)?\s*/\*\*<", RegexOptions.Multiline);
        var found = define.Matches(File.ReadAllText(Header))
            .Select(match => (match.Groups["name"].Value, int.Parse(match.Groups["value"].Value)))
            .ToList();
        Assert.True(found.Count >= 8, $"no status table read from {Header}");
        return found;
    }

    // FOCUS_ERR_NOT_OPEN -> ErrNotOpen, FOCUS_OK -> Ok.
    private static string ConstantName(string statusName) => string.Concat(
        statusName.Substring("FOCUS_".Length).Split('_').Select(word => word[0] + word.Substring(1).ToLowerInvariant()));

    [Fact]
    public void EachStatusOfTheHeaderHasItsConstantNameAndMeaning()
    {
        const int Undocumented = 12345;
        foreach (var (name, value) in HeaderStatuses())
        {
            var constant = typeof(NativeMethods).GetField(ConstantName(name), BindingFlags.Static | BindingFlags.NonPublic);
            Assert.True(constant != null, $"NativeMethods has no {ConstantName(name)} for {name}");
            Assert.Equal(value, (int)constant!.GetValue(null)!);
            if (value == NativeMethods.Ok)
            {
                continue; // only failures are named and explained in messages
            }
            Assert.Equal(name, Device.StatusName(value));
            Assert.NotEqual(Device.Meaning(Undocumented), Device.Meaning(value));
        }
        // The name of a value focus.h does not list is the header's too.
        var fallback = Regex.Match(File.ReadAllText(Header), @"focus_status_name\(int32_t status\)[^}]*default: return ""(?<text>[^""]*)""");
        Assert.True(fallback.Success, "focus_status_name's default not found in focus.h");
        Assert.Equal(fallback.Groups["text"].Value, Device.StatusName(Undocumented));
    }

    [Fact]
    public void TheSingleFocusDefaultIsTheLibrarys()
    {
        string waitPolicy = Path.Combine(Path.GetDirectoryName(Header)!, "..", "src", "exchange", "include", "exchange", "wait_policy.h");
        var library = Regex.Match(File.ReadAllText(waitPolicy), @"kDefaultSingleFocusLimitMs = (?<ms>\d+);");
        Assert.True(library.Success, $"no kDefaultSingleFocusLimitMs in {waitPolicy}");
        Assert.Equal(Device.DefaultSingleFocusMs, uint.Parse(library.Groups["ms"].Value));
    }
}
