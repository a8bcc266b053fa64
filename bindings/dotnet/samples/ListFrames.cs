// Lists the frames of a transport stream file, one line per frame:
//     ListFrames FILE
// Reads the file in 64 KiB chunks, so memory does not grow with it, and ends
// the stream with Finish, so the last frame of each class is listed too.
using System;
using System.IO;
using Kovex;

internal static class ListFrames
{
    private static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: ListFrames FILE");
            return 64;
        }
        long nFrames = 0, nBytes = 0;
        Action<Frame> onFrame = frame =>
        {
            string sParameters = "";
            if (frame.StreamClass == StreamClass.Video)
                sParameters = frame.Codec + (frame.SizeUnknown ? ", size unknown" : ", " + frame.Width + "x" + frame.Height + ", " + frame.FrameRate + " fps");
            else if (frame.StreamClass == StreamClass.Audio)
                sParameters = frame.SampleRate + " Hz, " + frame.Channels + " ch" + (frame.LayerFlag ? ", Layer II" : "");
            if (frame.FromFinish)
                sParameters += sParameters.Length > 0 ? "  [finish]" : "[finish]";
            Console.WriteLine("{0,6}  {1,-5}  {2,7}  {3,9} ms  {4}", nFrames, frame.StreamClass, frame.Data.Length,
                              frame.TimestampMs, sParameters);
            ++nFrames;
            nBytes += frame.Data.Length;
        };
        try
        {
            using (var input = File.OpenRead(args[0]))
            using (var demuxer = new Demuxer(onFrame))
            {
                var chunk = new byte[64 * 1024];
                int nRead;
                while ((nRead = input.Read(chunk, 0, chunk.Length)) > 0)
                    demuxer.Feed(chunk, 0, nRead);
                demuxer.Finish();
            }
        }
        catch (IOException ex)
        {
            Console.Error.WriteLine("ListFrames: " + ex.Message);
            return 1;
        }
        catch (UnauthorizedAccessException ex)
        {
            Console.Error.WriteLine("ListFrames: " + ex.Message);
            return 1;
        }
        Console.WriteLine("{0} frames, {1} bytes", nFrames, nBytes);
        return 0;
    }
}
