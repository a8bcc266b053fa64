// kovex_compare: two or more builds of libkovex.so side by side in one run, to
// tell what a change in the library is worth on a machine whose load moves.
//
//   kovex_compare [--rounds N] [--paired] FILE LIBRARY[@OPTIONS]...
//
// The file is laid end to end in memory 28 times (the library validates
// neither continuity counters nor timestamps). Each round feeds all of it once
// per library and chunk size (188, 1316, 65536) to a new parser, the libraries
// in turn, starting with a different one each round, so that a busy moment of
// the machine falls on all of them alike. It prints, per library and chunk
// size, the best and the median pass, and fails when the libraries do not
// deliver the same frames and bytes.
//
// A library named with @OPTIONS (a number, e.g. @1 for KOVEX_OPT_PER_PID or
// @0x3 for KOVEX_OPT_PER_PID | KOVEX_OPT_MORE_TYPES) is fed through extended
// parsers, KOVEX_CreateParserEx with those options; without, through classic
// ones. The same library may be named more than once. The extended functions
// are looked up only when asked for, so a build without them (1.0) still runs
// classic.
//
// --paired times each pass in the thread's CPU time, moves the heap by a
// random amount (under 100 kB) before each pass, and prints per library and
// chunk size the median, over the rounds, of its pass time divided by the
// first library's in the same round, with the quartiles. Where the heap's
// layout puts the buffers makes a few per cent on some machines: this
// spreads it over all the libraries alike.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kovex.h"

namespace {

using CreateFn = KOVEX_HANDLE (*)(const KOVEX_CREATE_PARAM*);
using CreateExFn = KOVEX_HANDLE (*)(const KOVEX_CREATE_PARAM_EX*);
using InputFn = int32_t (*)(KOVEX_HANDLE, const uint8_t*, uint32_t);
using DestroyFn = int32_t (*)(KOVEX_HANDLE);

constexpr size_t kChunks[] = {188, 1316, 65536};
constexpr int kCopies = 28;

struct Library {
    std::string sName;  // as given
    std::string sPath;
    bool bExtended = false;
    uint32_t nOptions = 0;
    CreateFn pfnCreate = nullptr;
    CreateExFn pfnCreateEx = nullptr;
    InputFn pfnInput = nullptr;
    DestroyFn pfnDestroy = nullptr;
    std::vector<double> passMs[3];
    uint64_t nFrames = 0, nBytes = 0;
};

struct Tally {
    uint64_t nFrames = 0, nBytes = 0;
};

void KOVEX_CALLBACK Count(KOVEX_HANDLE, int32_t nStreamClass, void* pFrameInfo, uintptr_t dwUser, int32_t) {
    Tally* pTally = reinterpret_cast<Tally*>(dwUser);
    uint32_t nLength = 0;
    switch (nStreamClass) {
        case KOVEX_STREAM_VIDEO: nLength = static_cast<KOVEX_VIDEO_FRAME*>(pFrameInfo)->nLength; break;
        case KOVEX_STREAM_AUDIO: nLength = static_cast<KOVEX_AUDIO_FRAME*>(pFrameInfo)->nLength; break;
        default: nLength = static_cast<KOVEX_DATA_FRAME*>(pFrameInfo)->nLength; break;
    }
    ++pTally->nFrames;
    pTally->nBytes += nLength;
}

void KOVEX_CALLBACK CountEx(KOVEX_HANDLE, KOVEX_FRAME_EX* pFrame, uintptr_t dwUser) {
    Tally* pTally = reinterpret_cast<Tally*>(dwUser);
    ++pTally->nFrames;
    pTally->nBytes += pFrame->nLength;
}

template <typename Fn>
bool Symbol(void* pHandle, const char* pName, Fn& rFn) {
    rFn = reinterpret_cast<Fn>(dlsym(pHandle, pName));
    return rFn != nullptr;
}

KOVEX_HANDLE NewParser(const Library& rLib, size_t nChunk, Tally& rTally) {
    const uint32_t nCapacity = static_cast<uint32_t>(nChunk + 187);
    if (rLib.bExtended) {
        KOVEX_CREATE_PARAM_EX param{};
        param.nSize = sizeof param;
        param.nInputCapacity = nCapacity;
        param.pfnCallback = CountEx;
        param.dwUser = reinterpret_cast<uintptr_t>(&rTally);
        param.nOptions = rLib.nOptions;
        return rLib.pfnCreateEx(&param);
    }
    KOVEX_CREATE_PARAM param{};
    param.nInputCapacity = nCapacity;
    param.pfnCallback = Count;
    param.dwUser = reinterpret_cast<uintptr_t>(&rTally);
    return rLib.pfnCreate(&param);
}

// One pass over the bytes; false when a chunk is refused.
bool Pass(Library& rLib, const std::vector<uint8_t>& rBytes, size_t nChunk, Tally& rTally) {
    KOVEX_HANDLE hParser = NewParser(rLib, nChunk, rTally);
    if (hParser == nullptr) return false;
    bool bOk = true;
    for (size_t nOff = 0; bOk && nOff < rBytes.size(); nOff += nChunk) {
        const uint32_t nPiece = static_cast<uint32_t>(std::min(nChunk, rBytes.size() - nOff));
        bOk = rLib.pfnInput(hParser, rBytes.data() + nOff, nPiece) == KOVEX_OK;
    }
    rLib.pfnDestroy(hParser);
    return bOk;
}

// LIBRARY or LIBRARY@OPTIONS, OPTIONS a number in C notation.
Library ParseLibrary(const std::string& sArg) {
    Library lib;
    lib.sName = sArg;
    lib.sPath = sArg;
    const size_t nAt = sArg.rfind('@');
    if (nAt != std::string::npos && nAt + 1 < sArg.size()) {
        char* pEnd = nullptr;
        const unsigned long nOptions = std::strtoul(sArg.c_str() + nAt + 1, &pEnd, 0);
        if (*pEnd == '\0' && nOptions <= UINT32_MAX) {
            lib.sPath = sArg.substr(0, nAt);
            lib.bExtended = true;
            lib.nOptions = static_cast<uint32_t>(nOptions);
        }
    }
    return lib;
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The value at fraction f of the sorted values.
double Quantile(std::vector<double> values, double f) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(f * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    int nRounds = 9, nArg = 1;
    bool bPaired = false;
    for (;;) {
        if (argc - nArg > 1 && std::strcmp(argv[nArg], "--rounds") == 0) {
            nRounds = std::max(1, std::atoi(argv[nArg + 1]));
            nArg += 2;
        } else if (argc - nArg > 0 && std::strcmp(argv[nArg], "--paired") == 0) {
            bPaired = true;
            nArg += 1;
        } else {
            break;
        }
    }
    if (argc - nArg < 2) {
        std::fprintf(stderr, "usage: kovex_compare [--rounds N] [--paired] FILE LIBRARY[@OPTIONS]...\n");
        return 2;
    }
    std::ifstream file(argv[nArg], std::ios::binary);
    const std::vector<uint8_t> original{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (original.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[nArg]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(original.size() * kCopies);
    for (int k = 0; k < kCopies; ++k) bytes.insert(bytes.end(), original.begin(), original.end());

    std::vector<Library> libs;
    for (int i = nArg + 1; i < argc; ++i) {
        Library lib = ParseLibrary(argv[i]);
        void* pHandle = dlopen(lib.sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pHandle == nullptr || !Symbol(pHandle, "KOVEX_CreateParser", lib.pfnCreate) ||
            !Symbol(pHandle, "KOVEX_InputStreamData", lib.pfnInput) ||
            !Symbol(pHandle, "KOVEX_DestoryParser", lib.pfnDestroy) ||
            (lib.bExtended && !Symbol(pHandle, "KOVEX_CreateParserEx", lib.pfnCreateEx))) {
            std::fprintf(stderr, "cannot load %s: %s\n", argv[i], pHandle == nullptr ? dlerror() : "missing symbol");
            return 1;
        }
        libs.push_back(lib);
    }

    for (int r = 0; r < nRounds; ++r) {
        for (size_t c = 0; c < 3; ++c) {
            for (size_t k = 0; k < libs.size(); ++k) {
                Library& rLib = libs[(k + static_cast<size_t>(r)) % libs.size()];
                Tally tally;
                std::vector<uint8_t> pad;
                if (bPaired) pad.resize(1 + static_cast<size_t>(std::rand()) % 100000);
                const auto start = std::chrono::steady_clock::now();
                const double dCpuStart = bPaired ? ThreadCpuMs() : 0.0;
                const bool bOk = Pass(rLib, bytes, kChunks[c], tally);
                const double dCpuEnd = bPaired ? ThreadCpuMs() : 0.0;
                const auto end = std::chrono::steady_clock::now();
                if (!bOk) {
                    std::fprintf(stderr, "%s refused a chunk\n", rLib.sName.c_str());
                    return 1;
                }
                rLib.passMs[c].push_back(bPaired ? dCpuEnd - dCpuStart
                                                 : std::chrono::duration<double, std::milli>(end - start).count());
                rLib.nFrames = tally.nFrames;
                rLib.nBytes = tally.nBytes;
            }
        }
    }

    std::printf("%zu bytes, %d rounds; per chunk size: best pass, median pass, GB/s of the best\n", bytes.size(),
                nRounds);
    int nResult = 0;
    for (const Library& rLib : libs) {
        std::printf("%s\n", rLib.sName.c_str());
        for (size_t c = 0; c < 3; ++c) {
            std::vector<double> ms = rLib.passMs[c];
            std::sort(ms.begin(), ms.end());
            std::printf("  %6zu: %8.2f ms %8.2f ms %7.2f GB/s\n", kChunks[c], ms.front(), ms[ms.size() / 2],
                        static_cast<double>(bytes.size()) / ms.front() / 1e6);
        }
        if (bPaired) {
            std::printf("  time / first library's, per round: median [quartiles]");
            for (size_t c = 0; c < 3; ++c) {
                std::vector<double> ratios;
                for (size_t r = 0; r < rLib.passMs[c].size(); ++r) ratios.push_back(rLib.passMs[c][r] / libs[0].passMs[c][r]);
                std::printf("  %zu: %.3f [%.3f %.3f]", kChunks[c], Quantile(ratios, 0.5), Quantile(ratios, 0.25),
                            Quantile(ratios, 0.75));
            }
            std::printf("\n");
        }
        if (rLib.nFrames != libs[0].nFrames || rLib.nBytes != libs[0].nBytes) {
            std::printf("  delivered %llu frames, %llu bytes: not what %s delivered\n",
                        static_cast<unsigned long long>(rLib.nFrames), static_cast<unsigned long long>(rLib.nBytes),
                        libs[0].sName.c_str());
            nResult = 1;
        }
    }
    return nResult;
}
