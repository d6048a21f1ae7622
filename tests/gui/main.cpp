#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

// Test discovery runs this program at build time, outside ctest's environment: without a display
// the window tests still need a platform to draw on.
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
