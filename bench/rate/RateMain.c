/*
 * kovex_rate: the library's throughput as a host sees it, in plain C, so that
 * the same program builds against libkovex.so and, with mingw, against
 * kovex.dll (bench/windows_rate.sh runs both and prints the ratio).
 *
 *   kovex_rate [--passes N] [--bytes N] FILE CHUNK...
 *
 * The file is laid end to end in memory until at least --bytes bytes
 * (default 268435456) are there; the library validates neither continuity
 * counters nor timestamps, so the copies need no adjusting. For each chunk
 * size, every pass feeds the whole buffer to a new parser in chunks of that
 * size; the best pass counts. One line per chunk size:
 *   rate CHUNK GB/S frames N bytes N
 * where frames and bytes total what the callback received in one pass: the
 * same on every build, or the builds do not deliver the same frames.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

#include "kovex.h"

typedef struct {
    uint64_t nFrames;
    uint64_t nBytes;
} Delivered;

static void KOVEX_CALLBACK OnFrame(KOVEX_HANDLE hParser, int32_t nStreamClass, void* pFrameInfo, uintptr_t dwUser,
                                   int32_t nReserved) {
    Delivered* pDelivered = (Delivered*)dwUser;
    uint32_t nLength = 0;
    (void)hParser;
    (void)nReserved;
    if (nStreamClass == KOVEX_STREAM_VIDEO) {
        nLength = ((const KOVEX_VIDEO_FRAME*)pFrameInfo)->nLength;
    } else if (nStreamClass == KOVEX_STREAM_AUDIO) {
        nLength = ((const KOVEX_AUDIO_FRAME*)pFrameInfo)->nLength;
    } else {
        nLength = ((const KOVEX_DATA_FRAME*)pFrameInfo)->nLength;
    }
    pDelivered->nFrames += 1;
    pDelivered->nBytes += nLength;
}

static double Seconds(void) {
#if defined(_WIN32)
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
#endif
}

static int ParseCount(const char* pText, uint64_t nMax, uint64_t* pValue) {
    uint64_t nValue = 0;
    if (*pText == '\0') return 0;
    for (; *pText != '\0'; ++pText) {
        if (*pText < '0' || *pText > '9') return 0;
        if (nValue > (nMax - (uint64_t)(*pText - '0')) / 10) return 0;
        nValue = nValue * 10 + (uint64_t)(*pText - '0');
    }
    *pValue = nValue;
    return 1;
}

/* The file's bytes, repeated until at least nMinBytes; NULL on failure. */
static uint8_t* LoadRepeated(const char* pPath, uint64_t nMinBytes, size_t* pSize) {
    FILE* pFile = fopen(pPath, "rb");
    uint8_t* pFileBytes = NULL;
    uint8_t* pAll = NULL;
    size_t nFile = 0;
    size_t nCapacity = 1 << 20;
    size_t nRead;
    size_t nCopies;
    size_t i;
    if (pFile == NULL) return NULL;
    pFileBytes = (uint8_t*)malloc(nCapacity);
    while (pFileBytes != NULL && (nRead = fread(pFileBytes + nFile, 1, nCapacity - nFile, pFile)) > 0) {
        nFile += nRead;
        if (nFile == nCapacity) {
            uint8_t* pGrown = (uint8_t*)realloc(pFileBytes, nCapacity * 2);
            if (pGrown == NULL) {
                free(pFileBytes);
                pFileBytes = NULL;
                break;
            }
            pFileBytes = pGrown;
            nCapacity *= 2;
        }
    }
    fclose(pFile);
    if (pFileBytes == NULL || nFile == 0) {
        free(pFileBytes);
        return NULL;
    }
    nCopies = (size_t)((nMinBytes + nFile - 1) / nFile);
    if (nCopies == 0) nCopies = 1;
    if (nCopies > SIZE_MAX / nFile || (pAll = (uint8_t*)malloc(nCopies * nFile)) == NULL) {
        free(pFileBytes);
        return NULL;
    }
    for (i = 0; i < nCopies; ++i) memcpy(pAll + i * nFile, pFileBytes, nFile);
    free(pFileBytes);
    *pSize = nCopies * nFile;
    return pAll;
}

/* One pass: a new parser fed the whole buffer. Returns the seconds taken, or
 * a negative value when the library refused a chunk. */
static double Pass(const uint8_t* pBytes, size_t nSize, uint32_t nChunk, Delivered* pDelivered) {
    KOVEX_CREATE_PARAM param;
    KOVEX_HANDLE hParser;
    size_t nOffset = 0;
    double dStart;
    double dSeconds;
    int bRefused = 0;
    param.nInputCapacity = nChunk + 187;
    param.pfnCallback = OnFrame;
    param.dwUser = (uintptr_t)pDelivered;
    pDelivered->nFrames = 0;
    pDelivered->nBytes = 0;
    dStart = Seconds();
    hParser = KOVEX_CreateParser(&param);
    while (nOffset < nSize && !bRefused) {
        const size_t nLeft = nSize - nOffset;
        const uint32_t nCount = nLeft < nChunk ? (uint32_t)nLeft : nChunk;
        bRefused = KOVEX_InputStreamData(hParser, pBytes + nOffset, nCount) != KOVEX_OK;
        nOffset += nCount;
    }
    KOVEX_DestoryParser(hParser);
    dSeconds = Seconds() - dStart;
    return bRefused ? -1.0 : dSeconds;
}

int main(int argc, char** argv) {
    uint64_t nPasses = 10;
    uint64_t nMinBytes = 268435456;
    size_t nSize = 0;
    uint8_t* pBytes;
    int i = 1;
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        int bValid = 0;
        if (strcmp(argv[i], "--passes") == 0) bValid = ParseCount(argv[i + 1], 1000, &nPasses) && nPasses > 0;
        if (strcmp(argv[i], "--bytes") == 0) bValid = ParseCount(argv[i + 1], (uint64_t)1 << 30, &nMinBytes);
        if (!bValid) {
            fprintf(stderr, "kovex_rate: invalid option %s %s\n", argv[i], argv[i + 1]);
            return 64;
        }
    }
    if (argc - i < 2) {
        fprintf(stderr, "usage: kovex_rate [--passes N] [--bytes N] FILE CHUNK...\n");
        return 64;
    }
    pBytes = LoadRepeated(argv[i], nMinBytes, &nSize);
    if (pBytes == NULL) {
        fprintf(stderr, "kovex_rate: cannot load %s\n", argv[i]);
        return 1;
    }
    for (++i; i < argc; ++i) {
        uint64_t nChunk = 0;
        double dBest = 0.0;
        Delivered delivered;
        uint64_t nPass;
        if (!ParseCount(argv[i], (uint64_t)1 << 26, &nChunk) || nChunk == 0) {
            fprintf(stderr, "kovex_rate: invalid chunk size %s\n", argv[i]);
            free(pBytes);
            return 64;
        }
        for (nPass = 0; nPass < nPasses; ++nPass) {
            const double dSeconds = Pass(pBytes, nSize, (uint32_t)nChunk, &delivered);
            if (dSeconds < 0) {
                fprintf(stderr, "kovex_rate: the library refused a chunk\n");
                free(pBytes);
                return 1;
            }
            if (nPass == 0 || dSeconds < dBest) dBest = dSeconds;
        }
        printf("rate %u %.3f frames %" PRIu64 " bytes %" PRIu64 "\n", (unsigned)nChunk, (double)nSize / dBest / 1e9,
               delivered.nFrames, delivered.nBytes);
        fflush(stdout);
    }
    free(pBytes);
    return 0;
}
