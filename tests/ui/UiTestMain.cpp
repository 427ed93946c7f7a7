// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest main for the window tests: they need a QApplication.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ZRK_TEST_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", ZRK_TEST_SCALE_FACTOR);
#endif
    QApplication app(argc, argv);
    // Windows that a test closes must not end the test program.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
