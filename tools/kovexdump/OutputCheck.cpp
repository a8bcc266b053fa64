#include "OutputCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace kovexdump {
namespace {

const char* const kExtractOption[3] = {"--extract-video", "--extract-audio", "--extract-data"};

// What names a file while it exists. A path that names nothing yet is known
// by its directory's identity and its last component: two such paths become
// the same file once the first is written.
struct Identity {
    bool bKnown = false;
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    std::string sEntry;  // the last component, for a path that names nothing yet
    bool operator==(const Identity& r) const {
        return bKnown && r.bKnown && nDevice == r.nDevice && nInode == r.nInode && sEntry == r.sEntry;
    }
};

Identity FromStat(const struct stat& st) {
    Identity identity;
    identity.bKnown = true;
    identity.nDevice = static_cast<uint64_t>(st.st_dev);
    identity.nInode = static_cast<uint64_t>(st.st_ino);
    return identity;
}

Identity IdentifyFd(int nFd) {
    struct stat st {};
    if (nFd < 0 || ::fstat(nFd, &st) != 0) return Identity();
    return FromStat(st);
}

// Symbolic links are followed, as opening the path would.
Identity IdentifyPath(const std::string& sPath) {
    struct stat st {};
    if (::stat(sPath.c_str(), &st) == 0) return FromStat(st);
    const size_t nSlash = sPath.rfind('/');
    const std::string sDir = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : sPath.substr(0, nSlash);
    if (::stat(sDir.c_str(), &st) != 0) return Identity();
    Identity identity = FromStat(st);
    identity.sEntry = nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
    return identity;
}

// Standard output only counts where it is a regular file: a terminal or a
// pipe cannot be overwritten, and /dev/stdout may name either.
Identity IdentifyStandardOutput() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return Identity();
    return FromStat(st);
}

}  // namespace

std::string FindOutputClash(int nInputFd, const Options& rOptions) {
    const Identity input = IdentifyFd(nInputFd);
    const std::string sInput = rOptions.sInput == "-" ? "standard input" : rOptions.sInput;
    Identity extract[3];
    for (int nClass = 0; nClass < 3; ++nClass) {
        const std::string& sPath = rOptions.sExtract[nClass];
        if (sPath.empty()) continue;
        extract[nClass] = IdentifyPath(sPath);
        if (extract[nClass] == input) {
            return std::string(kExtractOption[nClass]) + " " + sPath + " is the input file (" + sInput +
                   "): refusing to overwrite it";
        }
    }
    const Identity standardOutput = IdentifyStandardOutput();
    if (standardOutput == input) {
        return "standard output is the input file (" + sInput + "): refusing to overwrite it";
    }
    for (int nClass = 0; nClass < 3; ++nClass) {
        if (!extract[nClass].bKnown) continue;
        for (int nOther = nClass + 1; nOther < 3; ++nOther) {
            if (extract[nClass] == extract[nOther]) {
                return std::string(kExtractOption[nClass]) + " " + rOptions.sExtract[nClass] + " and " +
                       kExtractOption[nOther] + " " + rOptions.sExtract[nOther] + " name the same file";
            }
        }
        if (extract[nClass] == standardOutput) {
            return std::string(kExtractOption[nClass]) + " " + rOptions.sExtract[nClass] +
                   " is the file standard output goes to";
        }
    }
    return std::string();
}

}  // namespace kovexdump
