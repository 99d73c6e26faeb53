/*
 * Runs the GoogleTest cases under a QCoreApplication, inside the private environment that setUp
 * makes and tearDown removes.
 */
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::TestEnvironment::setUp();
    if (!GTEST_FLAG_GET(list_tests))
        velmora::test::TestEnvironment::watchForHang(argc, argv);
    // Declared outside the block, whose end destroys the application before tearDown takes its
    // folders and bus.
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        if (!GTEST_FLAG_GET(list_tests))
            velmora::test::TestEnvironment::reportEndingSignals();
        rc = RUN_ALL_TESTS();
    }
    velmora::test::TestEnvironment::tearDown();
    return rc;
}
