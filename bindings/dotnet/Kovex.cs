// Kovex.cs: the .NET binding of the kovex transport-stream demultiplexer.
// One source for every host: a 32-bit Windows process loading kovex.dll
// (stdcall) and a Linux process loading libkovex.so (the platform's C
// convention). C# 6, so that Mono's mcs and older Visual Studio compilers
// take it; no unsafe code, so it compiles into any project as it stands.
using System;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace Kovex
{
    /// <summary>The stream class of a frame, as the library reports it.</summary>
    public enum StreamClass
    {
        /// <summary>H.264 or MPEG-4 Visual video.</summary>
        Video = 0,
        /// <summary>MPEG-1 audio.</summary>
        Audio = 1,
        /// <summary>Private data (stream types 0x80 to 0xFF, AC-3 among them).</summary>
        Data = 2,
    }

    /// <summary>The codec of a video frame, from the program map table.</summary>
    public enum VideoCodec
    {
        /// <summary>Not a video frame.</summary>
        None = 0,
        /// <summary>MPEG-4 Visual (stream type 0x10).</summary>
        Mpeg4 = 1,
        /// <summary>H.264 (stream type 0x1B).</summary>
        H264 = 2,
    }

    /// <summary>
    /// One elementary-stream frame: a copy of its bytes and the fields of the
    /// library's record. Fields of the other classes are 0 (false,
    /// <see cref="VideoCodec.None"/>).
    /// </summary>
    public sealed class Frame
    {
        private int m_nConsumed;
        private bool m_bLive;

        /// <summary>The frame's stream class.</summary>
        public StreamClass StreamClass { get; private set; }

        /// <summary>The frame's bytes (the PES payload), a copy that the frame owns.</summary>
        public byte[] Data { get; private set; }

        /// <summary>Presentation time in milliseconds, as the stream carries it.</summary>
        public ulong TimestampMs { get; private set; }

        /// <summary>True when <see cref="Demuxer.Finish"/> delivered the frame.</summary>
        public bool FromFinish { get; private set; }

        /// <summary>Video: the codec. <see cref="VideoCodec.None"/> for the other classes.</summary>
        public VideoCodec Codec { get; private set; }

        /// <summary>Video: picture width in pixels from the frame's sequence header; 0 when none was found.</summary>
        public int Width { get; private set; }

        /// <summary>Video: picture height in pixels, likewise.</summary>
        public int Height { get; private set; }

        /// <summary>Video: frames per second, 1 to 100 (25 when the stream does not say). 0 for the other classes.</summary>
        public int FrameRate { get; private set; }

        /// <summary>Video: true when <see cref="Width"/> or <see cref="Height"/> is 0.</summary>
        public bool SizeUnknown { get; private set; }

        /// <summary>Audio: sample rate in Hz (44100, 48000 or 32000). 0 for the other classes.</summary>
        public int SampleRate { get; private set; }

        /// <summary>Audio: 1 for a single-channel stream, else 2. 0 for the other classes.</summary>
        public int Channels { get; private set; }

        /// <summary>Audio: true for Layer II.</summary>
        public bool LayerFlag { get; private set; }

        /// <summary>Audio: bits per sample (16). 0 for the other classes.</summary>
        public int BitsPerSample { get; private set; }

        /// <summary>
        /// How many bytes from the front of <see cref="Data"/> the parser lets
        /// go once the handler returns; the rest stay and open the next frame
        /// of the same class. All of them unless the handler lowers it; 0 keeps
        /// the whole frame, which then comes again, followed by the next PES's
        /// bytes. Settable only inside the handler (0 to Data.Length). A frame
        /// from <see cref="Demuxer.Finish"/> has nothing after it, so there the
        /// value is not used and the whole frame goes.
        /// </summary>
        public int Consumed
        {
            get { return m_nConsumed; }
            set
            {
                if (!m_bLive)
                    throw new InvalidOperationException("Consumed can be set only inside the frame handler.");
                if (value < 0 || value > Data.Length)
                    throw new ArgumentOutOfRangeException("value", value, "Consumed must lie between 0 and Data.Length.");
                m_nConsumed = value;
            }
        }

        private Frame()
        {
        }

        // Reads the record at pFrameInfo; null for a class this binding does not know.
        internal static Frame Read(int nStreamClass, IntPtr pFrameInfo, bool bFromFinish)
        {
            var frame = new Frame { FromFinish = bFromFinish };
            IntPtr pData;
            uint nLength;
            switch (nStreamClass)
            {
                case NativeMethods.StreamVideo:
                {
                    var record = (NativeMethods.VideoFrame)Marshal.PtrToStructure(pFrameInfo, typeof(NativeMethods.VideoFrame));
                    pData = record.pData;
                    nLength = record.nLength;
                    frame.TimestampMs = record.llTimestamp;
                    frame.Codec = (VideoCodec)record.nCodec;
                    frame.Width = record.nWidth;
                    frame.Height = record.nHeight;
                    frame.FrameRate = record.nFrameRate;
                    frame.SizeUnknown = record.nSizeUnknown != 0;
                    break;
                }
                case NativeMethods.StreamAudio:
                {
                    var record = (NativeMethods.AudioFrame)Marshal.PtrToStructure(pFrameInfo, typeof(NativeMethods.AudioFrame));
                    pData = record.pData;
                    nLength = record.nLength;
                    frame.TimestampMs = record.llTimestamp;
                    frame.SampleRate = record.nSampleRate;
                    frame.Channels = record.nChannels;
                    frame.LayerFlag = record.nLayerFlag != 0;
                    frame.BitsPerSample = record.nBitsPerSample;
                    break;
                }
                case NativeMethods.StreamData:
                {
                    var record = (NativeMethods.DataFrame)Marshal.PtrToStructure(pFrameInfo, typeof(NativeMethods.DataFrame));
                    pData = record.pData;
                    nLength = record.nLength;
                    frame.TimestampMs = record.llTimestamp;
                    break;
                }
                default:
                    return null;
            }
            frame.StreamClass = (StreamClass)nStreamClass;
            // A frame beyond what an array holds cannot be copied: the overflow
            // reaches the caller of Feed like any failure in the handler.
            var bytes = new byte[checked((int)nLength)];
            if (bytes.Length > 0)
                Marshal.Copy(pData, bytes, 0, bytes.Length);
            frame.Data = bytes;
            frame.m_nConsumed = bytes.Length;
            return frame;
        }

        // Opens and closes the window in which the handler may set Consumed.
        internal void SetLive(bool bLive)
        {
            m_bLive = bLive;
        }
    }

    /// <summary>
    /// Demultiplexes one MPEG-2 transport stream: feed it the stream's bytes in
    /// chunks of any size and it hands every elementary-stream frame to the
    /// handler given at construction, on the feeding thread, before
    /// <see cref="Feed"/> returns. Call <see cref="Finish"/> at the end of the
    /// stream for the last frame of each class; the Demuxer then starts over
    /// for the next stream. One program per stream: its first tables fix it.
    /// Not thread-safe: one thread at a time (a second caller gets an
    /// InvalidOperationException).
    /// </summary>
    public sealed class Demuxer : IDisposable
    {
        // Bytes handed to the library per call; its input buffer then never
        // needs more than this plus a cut packet, so no chunk is refused.
        private const int ChunkBytes = 64 * 1024;
        private const uint InputCapacity = ChunkBytes + PacketScan.PacketSize;

        private readonly Action<Frame> m_OnFrame;
        // Held for the parser's whole life: the library calls through the
        // pointer made from it, and a collected delegate would crash that call.
        private readonly NativeMethods.FrameCallback m_Callback;
        private ParserHandle m_Parser;
        private PacketScan m_Scan = new PacketScan();
        private ExceptionDispatchInfo m_Pending;
        private int m_nBusy;
        private volatile bool m_bDisposed;
        private bool m_bFinishing;

        /// <summary>Creates a parser that hands each frame to onFrame.</summary>
        /// <param name="onFrame">Called for every frame, on the thread that feeds. An exception it throws
        /// stops delivery until the feeding call returns, which then rethrows it.</param>
        /// <exception cref="ArgumentNullException">onFrame is null.</exception>
        /// <exception cref="OutOfMemoryException">The library could not allocate a parser.</exception>
        /// <exception cref="DllNotFoundException">kovex.dll (Windows) or libkovex.so (Linux) was not found.</exception>
        public Demuxer(Action<Frame> onFrame)
        {
            if (onFrame == null)
                throw new ArgumentNullException("onFrame");
            m_OnFrame = onFrame;
            m_Callback = OnNativeFrame;
            m_Parser = CreateParser();
        }

        /// <summary>
        /// Feeds count bytes of the stream from buffer, starting at offset, cut
        /// anywhere. Every frame they complete reaches the handler before the
        /// call returns. The bytes are copied where needed: the buffer may be
        /// reused at once. A packet cut at the end of the buffer waits for its
        /// rest. If the handler throws, the whole buffer is still taken in, the
        /// frames after the exception up to the return are dropped, and the
        /// exception is rethrown here; the Demuxer stays usable.
        /// </summary>
        /// <exception cref="ArgumentNullException">buffer is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">offset or count is negative.</exception>
        /// <exception cref="ArgumentException">offset and count reach past the end of buffer.</exception>
        /// <exception cref="ObjectDisposedException">The Demuxer was disposed.</exception>
        /// <exception cref="OutOfMemoryException">The library could not buffer the bytes; the rest of
        /// the buffer was not taken in.</exception>
        /// <exception cref="InvalidOperationException">Feed or Finish is already running on this
        /// Demuxer (from its handler or another thread).</exception>
        public void Feed(byte[] buffer, int offset, int count)
        {
            if (buffer == null)
                throw new ArgumentNullException("buffer");
            if (offset < 0)
                throw new ArgumentOutOfRangeException("offset", offset, "offset must not be negative.");
            if (count < 0)
                throw new ArgumentOutOfRangeException("count", count, "count must not be negative.");
            if (buffer.Length - offset < count)
                throw new ArgumentException("offset and count reach past the end of buffer.");
            ThrowIfDisposed();
            Enter();
            try
            {
                int nEnd = offset + count;
                int nPos = m_Scan.CompleteTail(buffer, offset, count);
                if (nPos < 0)
                    return;
                if (nPos > offset)
                    FeedNative(m_Scan.TailPacket, 0, PacketScan.PacketSize);
                // A cut packet at the end is held back: fed now, it would be
                // completed by whatever comes next, end-of-stream packets included.
                int nWhole = m_Scan.Scan(buffer, nPos, nEnd);
                FeedNative(buffer, nPos, nWhole - nPos);
                m_Scan.HoldTail(buffer, nWhole, nEnd - nWhole);
            }
            finally
            {
                Leave();
            }
        }

        /// <summary>
        /// Ends the stream: delivers the frame the library still holds for each
        /// class, with <see cref="Frame.FromFinish"/> set, so that the frames
        /// delivered are exactly the PES packets of the stream. A packet cut at
        /// the very end of the stream is dropped. Then the Demuxer starts over
        /// with a new parser: the next Feed begins a new stream, with its own
        /// tables. An exception from the handler is rethrown as in
        /// <see cref="Feed"/>; the stream has been ended all the same.
        /// </summary>
        /// <exception cref="ObjectDisposedException">The Demuxer was disposed.</exception>
        /// <exception cref="OutOfMemoryException">The library could not allocate the next parser;
        /// nothing has changed.</exception>
        /// <exception cref="InvalidOperationException">Feed or Finish is already running on this Demuxer.</exception>
        public void Finish()
        {
            ThrowIfDisposed();
            Enter();
            // The next stream's parser first: when there is none, nothing has changed.
            ParserHandle next = null;
            try
            {
                next = CreateParser();
                m_bFinishing = true;
                // One packet per PID seen, each starting an empty PES: on an
                // elementary PID it delivers the class's held frame and leaves
                // nothing behind; elsewhere the library drops it. Latest PES
                // start first, so a class with several PIDs gets the codec of
                // the PID its held frame began on.
                var packet = new byte[PacketScan.PacketSize];
                foreach (int nPid in m_Scan.FinishOrder())
                {
                    PacketScan.MakeEndOfStreamPacket(nPid, packet);
                    FeedNative(packet, 0, packet.Length);
                }
                next = Interlocked.Exchange(ref m_Parser, next);
                m_Scan = new PacketScan();
            }
            finally
            {
                m_bFinishing = false;
                if (next != null)
                    next.Dispose();
                // Disposed meanwhile (from the handler or another thread),
                // perhaps before the swap.
                if (m_bDisposed)
                    m_Parser.Dispose();
                Leave();
            }
        }

        /// <summary>Destroys the parser; frames still held are discarded. Safe to call more than once,
        /// from the handler too (no frame comes after it).</summary>
        public void Dispose()
        {
            m_bDisposed = true;
            // Finish swaps the parser and then looks at the flag: the fence
            // lets one of the two see the other.
            Thread.MemoryBarrier();
            // While a feeding call runs, the handle's reference count defers
            // the destruction until the library has returned.
            m_Parser.Dispose();
        }

        private ParserHandle CreateParser()
        {
            var param = new NativeMethods.CreateParam
            {
                nInputCapacity = InputCapacity,
                pfnCallback = Marshal.GetFunctionPointerForDelegate(m_Callback),
                dwUser = UIntPtr.Zero,
            };
            ParserHandle parser = NativeMethods.KOVEX_CreateParser(ref param);
            if (parser.IsInvalid)
            {
                parser.SetHandleAsInvalid();
                throw new OutOfMemoryException("The kovex library could not create a parser.");
            }
            return parser;
        }

        private void ThrowIfDisposed()
        {
            if (m_bDisposed)
                throw new ObjectDisposedException(GetType().FullName);
        }

        // The library must not be entered twice at once on one parser: not
        // from the handler (it would refuse) and not from a second thread.
        private void Enter()
        {
            if (Interlocked.Exchange(ref m_nBusy, 1) != 0)
                throw new InvalidOperationException("Feed or Finish is already running on this Demuxer.");
        }

        // Rethrows the handler's exception, with its own stack trace, now that
        // no native frame is left between here and the handler.
        private void Leave()
        {
            ExceptionDispatchInfo pending = m_Pending;
            m_Pending = null;
            Volatile.Write(ref m_nBusy, 0);
            if (pending != null)
                pending.Throw();
        }

        // Hands bytes to the library in pieces it always accepts. The array is
        // pinned for the whole call: the handler may run a collection while
        // the library still reads from it.
        private void FeedNative(byte[] bytes, int nOffset, int nCount)
        {
            if (nCount == 0)
                return;
            GCHandle pin = GCHandle.Alloc(bytes, GCHandleType.Pinned);
            try
            {
                IntPtr pBase = pin.AddrOfPinnedObject();
                while (nCount > 0 && !m_bDisposed)
                {
                    int nPiece = Math.Min(nCount, ChunkBytes);
                    int nResult = NativeMethods.KOVEX_InputStreamData(m_Parser, IntPtr.Add(pBase, nOffset), (uint)nPiece);
                    if (nResult == NativeMethods.ErrNoMemory)
                        throw new OutOfMemoryException("The kovex library could not buffer the stream's bytes.");
                    if (nResult != NativeMethods.Ok)
                        throw new InvalidOperationException("The kovex library refused the stream's bytes (result " + nResult + ").");
                    nOffset += nPiece;
                    nCount -= nPiece;
                }
            }
            finally
            {
                pin.Free();
                GC.KeepAlive(m_Callback);
            }
        }

        // Runs inside the library: nothing may unwind through it.
        private void OnNativeFrame(IntPtr hParser, int nStreamClass, IntPtr pFrameInfo, UIntPtr dwUser, int nReserved)
        {
            if (m_Pending != null || m_bDisposed || pFrameInfo == IntPtr.Zero)
                return;
            try
            {
                Frame frame = Frame.Read(nStreamClass, pFrameInfo, m_bFinishing);
                if (frame == null)
                    return;
                frame.SetLive(true);
                try
                {
                    m_OnFrame(frame);
                }
                finally
                {
                    frame.SetLive(false);
                }
                // The record's nLength tells the library how many bytes to let go.
                if (!m_bFinishing && frame.Consumed != frame.Data.Length)
                    Marshal.WriteInt32(pFrameInfo, NativeMethods.LengthOffset, frame.Consumed);
            }
            catch (Exception ex)
            {
                m_Pending = ExceptionDispatchInfo.Capture(ex);
            }
        }
    }

    // Owns a parser; destroys it exactly once, when disposed or finalized.
    internal sealed class ParserHandle : SafeHandle
    {
        private ParserHandle()
            : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            return NativeMethods.KOVEX_DestoryParser(handle) == NativeMethods.Destroyed;
        }
    }

    // Finds packets the way the library's intake does (first 0x47, take 188
    // bytes, go on behind them), to learn the PIDs to end the stream on and to
    // hold back a cut packet. Keeps at most one cut packet of its own.
    internal sealed class PacketScan
    {
        internal const int PacketSize = 188;
        private const byte SyncByte = 0x47;
        private const int PidCount = 0x2000;
        private const int PatPid = 0x0000;
        private const int NullPid = 0x1FFF;

        // An empty PES header: start code prefix, stream_id, PES_packet_length
        // 0, flags '10' with nothing set, PTS_DTS_flags 0, header length 0. No
        // PTS: the delivered frame keeps the time of the PES it began with.
        private static readonly byte[] EmptyPesHeader = { 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00 };

        private readonly bool[] m_Seen = new bool[PidCount];
        private readonly long[] m_LastPesStart = new long[PidCount];  // packet number + 1, 0 for none
        private readonly byte[] m_Tail = new byte[PacketSize];
        private long m_nPackets;
        private int m_nTail;

        // The held cut packet, once CompleteTail has made it whole.
        internal byte[] TailPacket
        {
            get { return m_Tail; }
        }

        // Completes a held cut packet from the front of the new bytes. Returns
        // where the scan goes on, or -1 when all of them went into the held
        // packet and it is still cut. A return above offset means the held
        // packet is whole (TailPacket) and must be fed first.
        internal int CompleteTail(byte[] bytes, int nOffset, int nCount)
        {
            if (m_nTail == 0)
                return nOffset;
            int nTake = Math.Min(PacketSize - m_nTail, nCount);
            Buffer.BlockCopy(bytes, nOffset, m_Tail, m_nTail, nTake);
            m_nTail += nTake;
            if (m_nTail < PacketSize)
                return -1;
            m_nTail = 0;
            Note(m_Tail, 0);
            return nOffset + nTake;
        }

        // Scans bytes[nPos, nEnd); returns the end of the part without a cut
        // packet. The rest (1 to 187 bytes from a sync byte) is to be held.
        internal int Scan(byte[] bytes, int nPos, int nEnd)
        {
            while (nPos < nEnd)
            {
                int nFound = Array.IndexOf(bytes, SyncByte, nPos, nEnd - nPos);
                if (nFound < 0)
                    return nEnd;
                if (nEnd - nFound < PacketSize)
                    return nFound;
                Note(bytes, nFound);
                nPos = nFound + PacketSize;
            }
            return nEnd;
        }

        internal void HoldTail(byte[] bytes, int nOffset, int nCount)
        {
            Buffer.BlockCopy(bytes, nOffset, m_Tail, 0, nCount);
            m_nTail = nCount;
        }

        // Every PID seen, 0 and 0x1FFF excepted, latest PES start first (PIDs
        // that never started one last, ascending).
        internal List<int> FinishOrder()
        {
            var pids = new List<int>();
            for (int nPid = 0; nPid < PidCount; ++nPid)
            {
                if (m_Seen[nPid] && nPid != PatPid && nPid != NullPid)
                    pids.Add(nPid);
            }
            pids.Sort((a, b) =>
            {
                int nOrder = m_LastPesStart[b].CompareTo(m_LastPesStart[a]);
                return nOrder != 0 ? nOrder : a.CompareTo(b);
            });
            return pids;
        }

        internal static void MakeEndOfStreamPacket(int nPid, byte[] packet)
        {
            const int HeaderSize = 4;
            // The adaptation field fills everything between the header and the
            // PES header, so no payload byte follows the PES header.
            const int AdaptationFieldLength = PacketSize - HeaderSize - 1 - 9;
            // sync_byte; payload_unit_start_indicator 1 and the PID's top five
            // bits; the PID's low byte; adaptation_field_control 3,
            // continuity_counter 0; adaptation_field_length; flags none.
            packet[0] = SyncByte;
            packet[1] = (byte)(0x40 | ((nPid >> 8) & 0x1F));
            packet[2] = (byte)(nPid & 0xFF);
            packet[3] = 0x30;
            packet[4] = AdaptationFieldLength;
            packet[5] = 0x00;
            for (int i = 6; i < HeaderSize + 1 + AdaptationFieldLength; ++i)
                packet[i] = 0xFF;
            Buffer.BlockCopy(EmptyPesHeader, 0, packet, PacketSize - EmptyPesHeader.Length, EmptyPesHeader.Length);
        }

        // Header: sync_byte 8, transport_error_indicator 1,
        // payload_unit_start_indicator 1, transport_priority 1, PID 13, ...
        private void Note(byte[] bytes, int nPos)
        {
            int nPid = ((bytes[nPos + 1] & 0x1F) << 8) | bytes[nPos + 2];
            ++m_nPackets;
            m_Seen[nPid] = true;
            if ((bytes[nPos + 1] & 0x40) != 0)
                m_LastPesStart[nPid] = m_nPackets;
        }
    }

    // The library's C interface. Winapi is stdcall on 32-bit Windows and the
    // platform's own C convention everywhere else (cdecl on 32-bit Linux, the
    // single convention of x86-64 and ARM64): the same rule as the header's
    // KOVEX_CALL and KOVEX_CALLBACK. "kovex" loads kovex.dll on Windows and
    // libkovex.so on Linux.
    internal static class NativeMethods
    {
        private const string Library = "kovex";

        internal const int Ok = 0;
        internal const int ErrNoMemory = 3;
        internal const int Destroyed = 1;
        internal const int StreamVideo = 0;
        internal const int StreamAudio = 1;
        internal const int StreamData = 2;

        // nLength follows pData in all three records.
        internal static readonly int LengthOffset = IntPtr.Size;

        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate void FrameCallback(IntPtr hParser, int nStreamClass, IntPtr pFrameInfo, UIntPtr dwUser, int nReserved);

        // 12 bytes on 32-bit Windows, 24 on x86-64.
        [StructLayout(LayoutKind.Sequential)]
        internal struct CreateParam
        {
            public uint nInputCapacity;
            public IntPtr pfnCallback;
            public UIntPtr dwUser;
        }

        // 48 bytes in a 32-bit process (llTimestamp at 32), 56 in a 64-bit one (at 40).
        [StructLayout(LayoutKind.Sequential)]
        internal struct VideoFrame
        {
            public IntPtr pData;
            public uint nLength;
            public int nSizeUnknown;
            public int nCodec;
            public int nWidth;
            public int nHeight;
            public int nFrameRate;
            public int nReserved1;
            public ulong llTimestamp;
            public ulong nReserved2;  // 8 bytes, 0
        }

        // 40 bytes in a 32-bit process (llTimestamp at 24), 48 in a 64-bit one (at 32).
        [StructLayout(LayoutKind.Sequential)]
        internal struct AudioFrame
        {
            public IntPtr pData;
            public uint nLength;
            public int nLayerFlag;
            public int nChannels;
            public int nBitsPerSample;
            public int nSampleRate;
            public ulong llTimestamp;
            public ulong nReserved2;  // 8 bytes, 0
        }

        // 16 bytes in a 32-bit process (llTimestamp at 8), 24 in a 64-bit one (at 16).
        [StructLayout(LayoutKind.Sequential)]
        internal struct DataFrame
        {
            public IntPtr pData;
            public uint nLength;
            public ulong llTimestamp;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        internal static extern int KOVEX_Startup();

        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        internal static extern void KOVEX_Cleanup();

        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        internal static extern ParserHandle KOVEX_CreateParser(ref CreateParam pParam);

        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        internal static extern int KOVEX_InputStreamData(ParserHandle hParser, IntPtr pData, uint nLength);

        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        internal static extern int KOVEX_DestoryParser(IntPtr hParser);
    }
}
