// Runs a fuzz target without a fuzzing engine: every file named on the command
// line, and every file in a directory named there, once, each from an
// exact-size heap block. Exit status 0 when none of them failed a check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

namespace {

bool RunFile(const std::filesystem::path& rPath) {
    std::ifstream file(rPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", rPath.string().c_str());
        return false;
    }
    const std::vector<char> contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<uint8_t[]> input(new uint8_t[contents.size()]);
    std::copy(contents.begin(), contents.end(), input.get());
    LLVMFuzzerTestOneInput(input.get(), contents.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t nRun = 0;
    bool bOk = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& rEntry : std::filesystem::directory_iterator(path)) {
                if (rEntry.is_regular_file()) files.push_back(rEntry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& rFile : files) {
                bOk = RunFile(rFile) && bOk;
                ++nRun;
            }
        } else {
            bOk = RunFile(path) && bOk;
            ++nRun;
        }
    }
    std::printf("%zu inputs replayed\n", nRun);
    return bOk && nRun > 0 ? 0 : 1;
}
