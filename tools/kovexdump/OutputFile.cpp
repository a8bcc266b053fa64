#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kovexdump {
namespace {

// Frames are small; collect them into writes of this size.
constexpr size_t kWriteBlock = 256 * 1024;

}  // namespace

COutputFile::~COutputFile() { Discard(); }

bool COutputFile::Fail(const char* pWhat, int nErrno) {
    m_sError = std::string(pWhat) + " " + m_sPath + ": " + std::strerror(nErrno);
    return false;
}

bool COutputFile::Open(const std::string& sPath) {
    m_sPath = sPath;
    struct stat st {};
    if (::stat(sPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return Fail("cannot write", EISDIR);
        m_nFd = ::open(sPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_nFd < 0) return Fail("cannot open", errno);
        return true;
    }
    const size_t nSlash = sPath.rfind('/');
    const std::string sDir = nSlash == std::string::npos ? std::string() : sPath.substr(0, nSlash + 1);
    const std::string sBase = nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
    std::string sTemplate = sDir + "." + sBase + ".kovexdump-XXXXXX";
    std::vector<char> name(sTemplate.begin(), sTemplate.end());
    name.push_back('\0');
    m_nFd = ::mkstemp(name.data());
    if (m_nFd < 0) return Fail("cannot create", errno);
    m_sTempPath = name.data();
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    if (::fchmod(m_nFd, 0666 & ~nMask) != 0) {
        const int nErr = errno;
        Discard();
        return Fail("cannot create", nErr);
    }
    return true;
}

bool COutputFile::Flush() {
    size_t nDone = 0;
    while (nDone < m_Buffer.size()) {
        const ssize_t n = ::write(m_nFd, m_Buffer.data() + nDone, m_Buffer.size() - nDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot write", errno);
        }
        nDone += static_cast<size_t>(n);
    }
    m_Buffer.clear();
    return true;
}

bool COutputFile::Write(const uint8_t* pBytes, size_t nCount) {
    if (m_nFd < 0) return false;
    m_Buffer.append(reinterpret_cast<const char*>(pBytes), nCount);
    return m_Buffer.size() < kWriteBlock || Flush();
}

bool COutputFile::Commit() {
    if (m_nFd < 0) return false;
    if (!Flush()) return false;
    const int nFd = m_nFd;
    m_nFd = -1;
    // close() is where a full disk may show on network and some local file
    // systems; its error counts like a write error.
    if (::close(nFd) != 0) {
        const int nErr = errno;
        if (!m_sTempPath.empty()) ::unlink(m_sTempPath.c_str());
        m_sTempPath.clear();
        return Fail("cannot write", nErr);
    }
    if (m_sTempPath.empty()) return true;
    if (::rename(m_sTempPath.c_str(), m_sPath.c_str()) != 0) {
        const int nErr = errno;
        ::unlink(m_sTempPath.c_str());
        m_sTempPath.clear();
        return Fail("cannot create", nErr);
    }
    m_sTempPath.clear();
    return true;
}

void COutputFile::Discard() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    if (!m_sTempPath.empty()) {
        ::unlink(m_sTempPath.c_str());
        m_sTempPath.clear();
    }
    m_Buffer.clear();
}

}  // namespace kovexdump
