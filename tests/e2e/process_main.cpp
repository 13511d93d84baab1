// SPDX-License-Identifier: MIT
// The real-window tests drive their programs from outside, as child processes.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // QProcess wants an application object; the test itself shows nothing.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
