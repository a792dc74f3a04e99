// Drives the simulator through the Focus package; exits non-zero on any
// surprise. The port is the last argument.
using Focus;

using var device = new Device(args[^1], WaitMode.Prompt);
device.LaserOn(80);
QueryResult focus = device.SingleFocus(TimeSpan.FromSeconds(10));
SysInfo info = device.ReadSysInfo();
device.ContinuousRange();
int ranges = device.Results(count: 3).Count(result => result.IsRange);
device.LaserOff();
Console.WriteLine($"focus {focus.Value}, laser power {info.Info3}, {ranges} ranges");
return focus.IsFocus && info.Info1 == 1 && info.Info3 == 80 && ranges == 3 ? 0 : 1;
