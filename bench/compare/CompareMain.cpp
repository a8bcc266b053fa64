// kovex_compare: two or more builds of libkovex.so side by side in one run, to
// tell what a change in the library is worth on a machine whose load moves.
//
//   kovex_compare [--rounds N] FILE LIBRARY...
//
// The file is laid end to end in memory 28 times (the library validates
// neither continuity counters nor timestamps). Each round feeds all of it once
// per library and chunk size (188, 1316, 65536) to a new parser, the libraries
// in turn, starting with a different one each round, so that a busy moment of
// the machine falls on all of them alike. It prints, per library and chunk
// size, the best and the median pass, and fails when the libraries do not
// deliver the same frames and bytes.
#include <dlfcn.h>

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
using InputFn = int32_t (*)(KOVEX_HANDLE, const uint8_t*, uint32_t);
using DestroyFn = int32_t (*)(KOVEX_HANDLE);

constexpr size_t kChunks[] = {188, 1316, 65536};
constexpr int kCopies = 28;

struct Library {
    std::string sPath;
    CreateFn pfnCreate = nullptr;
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

template <typename Fn>
bool Symbol(void* pHandle, const char* pName, Fn& rFn) {
    rFn = reinterpret_cast<Fn>(dlsym(pHandle, pName));
    return rFn != nullptr;
}

// One pass over the bytes; false when a chunk is refused.
bool Pass(Library& rLib, const std::vector<uint8_t>& rBytes, size_t nChunk, Tally& rTally) {
    KOVEX_CREATE_PARAM param{};
    param.nInputCapacity = static_cast<uint32_t>(nChunk + 187);
    param.pfnCallback = Count;
    param.dwUser = reinterpret_cast<uintptr_t>(&rTally);
    KOVEX_HANDLE hParser = rLib.pfnCreate(&param);
    if (hParser == nullptr) return false;
    bool bOk = true;
    for (size_t nOff = 0; bOk && nOff < rBytes.size(); nOff += nChunk) {
        const uint32_t nPiece = static_cast<uint32_t>(std::min(nChunk, rBytes.size() - nOff));
        bOk = rLib.pfnInput(hParser, rBytes.data() + nOff, nPiece) == KOVEX_OK;
    }
    rLib.pfnDestroy(hParser);
    return bOk;
}

}  // namespace

int main(int argc, char** argv) {
    int nRounds = 9, nArg = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
        nRounds = std::max(1, std::atoi(argv[2]));
        nArg = 3;
    }
    if (argc - nArg < 2) {
        std::fprintf(stderr, "usage: kovex_compare [--rounds N] FILE LIBRARY...\n");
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
        void* pHandle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        Library lib;
        lib.sPath = argv[i];
        if (pHandle == nullptr || !Symbol(pHandle, "KOVEX_CreateParser", lib.pfnCreate) ||
            !Symbol(pHandle, "KOVEX_InputStreamData", lib.pfnInput) ||
            !Symbol(pHandle, "KOVEX_DestoryParser", lib.pfnDestroy)) {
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
                const auto start = std::chrono::steady_clock::now();
                const bool bOk = Pass(rLib, bytes, kChunks[c], tally);
                const auto end = std::chrono::steady_clock::now();
                if (!bOk) {
                    std::fprintf(stderr, "%s refused a chunk\n", rLib.sPath.c_str());
                    return 1;
                }
                rLib.passMs[c].push_back(std::chrono::duration<double, std::milli>(end - start).count());
                rLib.nFrames = tally.nFrames;
                rLib.nBytes = tally.nBytes;
            }
        }
    }

    std::printf("%zu bytes, %d rounds; per chunk size: best pass, median pass, GB/s of the best\n", bytes.size(),
                nRounds);
    int nResult = 0;
    for (const Library& rLib : libs) {
        std::printf("%s\n", rLib.sPath.c_str());
        for (size_t c = 0; c < 3; ++c) {
            std::vector<double> ms = rLib.passMs[c];
            std::sort(ms.begin(), ms.end());
            std::printf("  %6zu: %8.2f ms %8.2f ms %7.2f GB/s\n", kChunks[c], ms.front(), ms[ms.size() / 2],
                        static_cast<double>(bytes.size()) / ms.front() / 1e6);
        }
        if (rLib.nFrames != libs[0].nFrames || rLib.nBytes != libs[0].nBytes) {
            std::printf("  delivered %llu frames, %llu bytes: not what %s delivered\n",
                        static_cast<unsigned long long>(rLib.nFrames), static_cast<unsigned long long>(rLib.nBytes),
                        libs[0].sPath.c_str());
            nResult = 1;
        }
    }
    return nResult;
}
