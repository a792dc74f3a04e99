internal static class Program
{
    private static void Main(string[] args)
    {
        using (var device = new Focus.Device(args[0]))
        {
            device.LaserOff();
        }
    }
}
