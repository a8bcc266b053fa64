/*
 * kovex: an MPEG-2 transport stream demultiplexer with a C interface.
 *
 * A host creates a parser, feeds it transport-stream bytes in chunks of any
 * size, and receives every reassembled elementary-stream frame (video, audio,
 * private data) through its own callback, together with a small information
 * record. This header is the library's whole public surface; it is valid C99
 * and C++.
 *
 * Threading, for every function below: calls run entirely on the caller's
 * thread and the library starts no thread and takes no lock. The callback runs
 * on the thread that called KOVEX_InputStreamData, from inside that call.
 * Different parsers share nothing and may be used from different threads at
 * once; one parser must not be used by two threads at once.
 *
 * Policies a caller can observe:
 * - A frame of a stream class is delivered only when the next PES packet of
 *   the same class begins, so the last frame of each class is never delivered
 *   and there is no flush call. A host that reaches the end of its input can
 *   still obtain the held frames through this API alone: after the last real
 *   byte, feed one 188-byte packet per PID it has seen (other than 0 and
 *   0x1FFF) that starts an empty PES packet:
 *       47 4p pp 30   header: payload_unit_start_indicator 1, PID ppp,
 *                     adaptation field and payload
 *       AE 00 FF..FF  adaptation_field_length 174: flags 0, 173 stuffing bytes
 *       00 00 01 E0 00 00 80 00 00   a PES header without PTS, no payload
 *   Each such packet on an elementary PID delivers that class's held frame
 *   and leaves nothing behind, so a second one of the same class delivers
 *   nothing; on any other PID it is dropped. Input that ends inside a packet
 *   (1 to 187 bytes from a sync byte after the last whole packet) must not be
 *   fed before these packets: the parser would complete the cut packet with
 *   the first of them and add the mix to a frame. Hold such a tail back.
 *   In C++, kovex::Demuxer::finish() in kovex.hpp does all of this.
 * - The first program association section that yields a program and the
 *   first program map section that yields a stream fix the parser's tables for
 *   its whole life: one program per parser, later table versions are ignored.
 */
#ifndef KOVEX_H
#define KOVEX_H

#include <stdint.h>

/* Version of this header and of the library it belongs to. The major number
 * changes only with an incompatible interface, and is the shared library's
 * SONAME version (libkovex.so.1). */
#define KOVEX_VERSION_MAJOR 1
#define KOVEX_VERSION_MINOR 0
#define KOVEX_VERSION_PATCH 0
#define KOVEX_VERSION_STRING "1.0.0"

/* Calling conventions: stdcall for the exports and for the callback on 32-bit
 * Windows, the platform's standard C convention elsewhere. */
#if defined(_WIN32)
#define KOVEX_CALL __stdcall
#define KOVEX_CALLBACK __stdcall
#if defined(KOVEX_BUILDING)
#define KOVEX_API
#else
#define KOVEX_API __declspec(dllimport)
#endif
#else
#define KOVEX_CALL
#define KOVEX_CALLBACK
#if defined(KOVEX_BUILDING)
#define KOVEX_API __attribute__((visibility("default")))
#else
#define KOVEX_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque parser handle: the address of the parser object. NULL is no parser. */
typedef void* KOVEX_HANDLE;

/* Result codes of KOVEX_InputStreamData. */
#define KOVEX_OK 0                /* the chunk was taken in and processed */
#define KOVEX_ERR_INVALID_ARG 1   /* null handle, null data, zero length, or a re-entrant call */
#define KOVEX_ERR_CAPACITY 2      /* the chunk would take the input buffer past nInputCapacity */
#define KOVEX_ERR_NO_MEMORY 3     /* the chunk could not be buffered for lack of heap memory */

/* Results of KOVEX_DestoryParser. */
#define KOVEX_NO_PARSER 0         /* the handle was null */
#define KOVEX_DESTROYED 1         /* the parser was destroyed (or will be, see there) */

/* Stream classes: the callback's second argument. */
#define KOVEX_STREAM_VIDEO 0      /* record: KOVEX_VIDEO_FRAME; stream_type 0x1B, 0x10 */
#define KOVEX_STREAM_AUDIO 1      /* record: KOVEX_AUDIO_FRAME; stream_type 0x03 */
#define KOVEX_STREAM_DATA 2       /* record: KOVEX_DATA_FRAME; stream_type 0x80 to 0xFF */

/* Video codecs, KOVEX_VIDEO_FRAME.nCodec. */
#define KOVEX_CODEC_MPEG4 1       /* MPEG-4 Visual, stream_type 0x10 */
#define KOVEX_CODEC_H264 2        /* H.264, stream_type 0x1B */

/*
 * The frame callback.
 *   hParser      the handle KOVEX_CreateParser returned.
 *   nStreamClass KOVEX_STREAM_VIDEO, KOVEX_STREAM_AUDIO or KOVEX_STREAM_DATA.
 *   pFrameInfo   the record of that class: KOVEX_VIDEO_FRAME*,
 *                KOVEX_AUDIO_FRAME* or KOVEX_DATA_FRAME*.
 *   dwUser       KOVEX_CREATE_PARAM.dwUser, unchanged.
 *   nReserved    always 0.
 *
 * Rules:
 * - The record and the frame bytes it points at are valid only until the
 *   callback returns; the record lives on the parser's stack and the bytes in
 *   the parser's own storage. Copy what is needed later.
 * - After the callback returns, the parser removes as many bytes from the
 *   front of that class's storage as the record's nLength then holds. Leaving
 *   nLength as it was lets the whole frame go; lowering it to k lets only the
 *   first k bytes go and the rest open the class's next frame; 0, or a value
 *   above the frame's length, removes nothing, so the whole frame comes again,
 *   followed by the next PES's bytes, at the class's next PES start. Changes to
 *   other record fields have no effect.
 * - One KOVEX_InputStreamData call may produce any number of callbacks, of all
 *   classes mixed, in the order in which the PES starts occur; or none.
 * - Re-entry: a callback that calls KOVEX_InputStreamData on its own parser
 *   gets KOVEX_ERR_INVALID_ARG and nothing changes. A callback that calls
 *   KOVEX_DestoryParser on its own parser gets KOVEX_DESTROYED; no further
 *   callback comes, and the parser is freed when the outer
 *   KOVEX_InputStreamData returns. The handle is invalid from then on.
 */
typedef void(KOVEX_CALLBACK* KOVEX_FRAME_CALLBACK)(KOVEX_HANDLE hParser, int32_t nStreamClass,
                                                   void* pFrameInfo, uintptr_t dwUser,
                                                   int32_t nReserved);

/*
 * Parameters of a new parser, copied during KOVEX_CreateParser; the record
 * need not outlive the call. 12 bytes on 32-bit Windows.
 */
typedef struct KOVEX_CREATE_PARAM {
    /* Most bytes the input buffer may hold once a chunk is appended. Fewer
     * than 188 bytes stay buffered between calls, so the largest chunk plus
     * 187 means no chunk is ever refused; below 188 no packet is processed. */
    uint32_t nInputCapacity;
    /* The frame callback. NULL is allowed: frames are then discarded. */
    KOVEX_FRAME_CALLBACK pfnCallback;
    /* The application's own value, pointer-wide, handed to the callback. */
    uintptr_t dwUser;
} KOVEX_CREATE_PARAM;

/*
 * Video frame record. Every field the parser does not set is 0.
 * 32-bit: 48 bytes, offsets 0,4,8,12,16,20,24,28,32,40.
 * x86-64: 56 bytes, llTimestamp at 40.
 */
typedef struct KOVEX_VIDEO_FRAME {
    const uint8_t* pData;  /* first byte of the frame (parser's storage) */
    uint32_t nLength;      /* bytes at pData, at least 1; the callback may lower it */
    int32_t nSizeUnknown;  /* 1 when nWidth or nHeight is 0, else 0 */
    int32_t nCodec;        /* KOVEX_CODEC_H264 or KOVEX_CODEC_MPEG4 */
    int32_t nWidth;        /* pixels, from the frame's sequence header; 0 if none */
    int32_t nHeight;       /* pixels, likewise */
    int32_t nFrameRate;    /* frames per second, 1 to 100; 25 when unknown or out of range */
    int32_t nReserved1;    /* 0 */
    uint64_t llTimestamp;  /* presentation time in milliseconds */
    uint8_t nReserved2[8]; /* 0 */
} KOVEX_VIDEO_FRAME;

/*
 * Audio frame record, from the MPEG audio header at the frame's first byte.
 * 32-bit: 40 bytes, offsets 0,4,8,12,16,20,24,32.
 * x86-64: 48 bytes, llTimestamp at 32.
 */
typedef struct KOVEX_AUDIO_FRAME {
    const uint8_t* pData;   /* first byte of the frame (parser's storage) */
    uint32_t nLength;       /* bytes at pData, at least 1; the callback may lower it */
    int32_t nLayerFlag;     /* 1 when the header's layer field is 2 (Layer II), else 0 */
    int32_t nChannels;      /* 1 when the header's mode is 3 (single channel), else 2 */
    int32_t nBitsPerSample; /* always 16 */
    int32_t nSampleRate;    /* Hz: 44100, 48000 or 32000 */
    uint64_t llTimestamp;   /* presentation time in milliseconds */
    uint8_t nReserved2[8];  /* 0 */
} KOVEX_AUDIO_FRAME;

/*
 * Private-data frame record.
 * 32-bit: 16 bytes, offsets 0,4,8. x86-64: 24 bytes, llTimestamp at 16.
 */
typedef struct KOVEX_DATA_FRAME {
    const uint8_t* pData; /* first byte of the frame (parser's storage) */
    uint32_t nLength;     /* bytes at pData, at least 1; the callback may lower it */
    uint64_t llTimestamp; /* presentation time in milliseconds */
} KOVEX_DATA_FRAME;

/*
 * Brackets the application's use of the library; does no work.
 * Result: always 0. May be called any number of times; parsers do not depend
 * on it.
 */
KOVEX_API int32_t KOVEX_CALL KOVEX_Startup(void);

/*
 * Does nothing. Parsers that exist stay usable; may be called without a prior
 * KOVEX_Startup.
 */
KOVEX_API void KOVEX_CALL KOVEX_Cleanup(void);

/*
 * Creates a parser.
 *   pParam  may be NULL; its three fields are copied and not validated.
 * Result: the new parser's handle; NULL when pParam is NULL or memory for the
 * parser could not be obtained.
 * Ownership: the handle belongs to the application until it passes it to
 * KOVEX_DestoryParser.
 */
KOVEX_API KOVEX_HANDLE KOVEX_CALL KOVEX_CreateParser(const KOVEX_CREATE_PARAM* pParam);

/*
 * Feeds transport-stream bytes, cut anywhere, to a parser. Every frame the
 * chunk completes is delivered to the callback before the call returns.
 *   hParser  a live parser; NULL is refused.
 *   pData    nLength bytes; NULL is refused. They must stay unchanged during
 *            the call (the callback included); what must wait for the next
 *            call is copied, so the memory may be reused once it returns.
 *   nLength  bytes at pData; 0 is refused.
 * Results:
 *   KOVEX_OK               the chunk was taken in and processed.
 *   KOVEX_ERR_INVALID_ARG  null handle, null data or zero length; or called
 *                          from the parser's own callback. Nothing changed.
 *   KOVEX_ERR_CAPACITY     the buffered bytes plus nLength exceed
 *                          nInputCapacity. Nothing changed; the bytes may be
 *                          offered again, e.g. in smaller chunks.
 *   KOVEX_ERR_NO_MEMORY    the chunk could not be buffered. Nothing changed;
 *                          the chunk may be offered again.
 * Malformed input never fails the call: bytes without a packet are skipped.
 */
KOVEX_API int32_t KOVEX_CALL KOVEX_InputStreamData(KOVEX_HANDLE hParser, const uint8_t* pData,
                                                    uint32_t nLength);

/*
 * Destroys a parser and frees everything it holds. Bytes still buffered and
 * frames not yet delivered are discarded without a callback.
 *   hParser  a live parser, or NULL.
 * Results:
 *   KOVEX_NO_PARSER  hParser was NULL.
 *   KOVEX_DESTROYED  the parser was destroyed. Called from the parser's own
 *                    callback, the destruction happens when the outer
 *                    KOVEX_InputStreamData returns, and no further callback
 *                    comes.
 * The handle is invalid afterwards.
 */
KOVEX_API int32_t KOVEX_CALL KOVEX_DestoryParser(KOVEX_HANDLE hParser);

#ifdef __cplusplus
}
#endif

#endif /* KOVEX_H */
