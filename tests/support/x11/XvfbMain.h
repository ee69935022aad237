#pragma once
// The main of a test binary whose tests need real windows: the tests run in one Qt
// application (App) on the xcb platform of a private X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/x11/Xvfb.h"

namespace qv::test {

template <class App>
int runTestsOnPrivateX(int& argc, char** argv) {
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();  // listing the tests needs no X server
    }
    Xvfb server;
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    App app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace qv::test
