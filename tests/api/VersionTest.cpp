// The header's version macros against the project's version, which the build
// passes in as KOVEX_PROJECT_VERSION and its three numbers.
#include <gtest/gtest.h>

#include "kovex.h"

// Callers test the numbers in #if, so they must be plain integer literals.
#if KOVEX_VERSION_MAJOR < 1 || KOVEX_VERSION_MINOR < 0 || KOVEX_VERSION_PATCH < 0
#error "unexpected KOVEX_VERSION_* values"
#endif

#define KOVEX_TEST_TEXT(x) #x
#define KOVEX_TEST_EXPAND(x) KOVEX_TEST_TEXT(x)

namespace {

TEST(Version, HeaderMacrosAreTheProjectVersion) {
    const struct {
        const char* pszName;
        long nHeader;
        long nProject;
    } rows[] = {
        {"major", KOVEX_VERSION_MAJOR, KOVEX_PROJECT_VERSION_MAJOR},
        {"minor", KOVEX_VERSION_MINOR, KOVEX_PROJECT_VERSION_MINOR},
        {"patch", KOVEX_VERSION_PATCH, KOVEX_PROJECT_VERSION_PATCH},
    };
    for (const auto& row : rows) EXPECT_EQ(row.nProject, row.nHeader) << row.pszName;
    EXPECT_STREQ(KOVEX_PROJECT_VERSION, KOVEX_VERSION_STRING);
    // The string is spelled from the three numbers, so neither drifts alone.
    EXPECT_STREQ(KOVEX_TEST_EXPAND(KOVEX_VERSION_MAJOR) "." KOVEX_TEST_EXPAND(KOVEX_VERSION_MINOR) "."
                     KOVEX_TEST_EXPAND(KOVEX_VERSION_PATCH),
                 KOVEX_VERSION_STRING);
}

}  // namespace
