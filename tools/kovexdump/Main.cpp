// kovexdump: lists, summarises and extracts the frames that the kovex library
// delivers from an MPEG-2 transport stream. Uses only the public API.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Dumper.h"
#include "Platform.h"
#include "kovex.h"

int main(int argc, char** argv) {
    kovexdump::SetUpStandardStreams();
    kovexdump::Options options;
    std::string sError;
    // On Windows the arguments come from the wide-character command line, so
    // that file names in any script reach the tool whole, as UTF-8.
    std::vector<std::string> args;
    std::vector<const char*> argPointers;
    try {
        args = kovexdump::CommandLineArguments(argc, argv);
        for (const std::string& rArg : args) argPointers.push_back(rArg.c_str());
    } catch (const std::exception& rError) {
        std::fprintf(stderr, "kovexdump: %s\n", rError.what());
        return kovexdump::kExitIoError;
    }
    switch (kovexdump::ParseCommandLine(static_cast<int>(argPointers.size()), argPointers.data(), options, sError)) {
        case kovexdump::ParseResult::Help:
            std::fputs(kovexdump::HelpText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? kovexdump::kExitOk : kovexdump::kExitIoError;
        case kovexdump::ParseResult::Version:
            std::printf("kovexdump %s\n", KOVEX_VERSION_STRING);
            return std::fflush(stdout) == 0 ? kovexdump::kExitOk : kovexdump::kExitIoError;
        case kovexdump::ParseResult::Invalid:
            std::fprintf(stderr, "kovexdump: %s (try 'kovexdump --help')\n", sError.c_str());
            return kovexdump::kExitUsage;
        case kovexdump::ParseResult::Run:
            break;
    }
    try {
        kovexdump::CDumper dumper(options);
        return dumper.Run();
    } catch (const std::exception& rError) {
        std::fprintf(stderr, "kovexdump: %s\n", rError.what());
        return kovexdump::kExitIoError;
    }
}
