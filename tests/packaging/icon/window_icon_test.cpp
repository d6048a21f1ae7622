#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "gui/WindowIcon.h"

// The icon a desktop shows for the installed program (packaging/kestrel-isp.svg, rendered to PNGs
// at build time) is drawn a second time by hand from the window's own icon: they must stay the
// same picture.

namespace {

// Pixels where some channel (red, green, blue or alpha) differs by more than 16 of 255.
int PixelsApart(const QImage& a, const QImage& b) {
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int most = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                       std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
            if (most > 16) ++apart;
        }
    }
    return apart;
}

class DesktopIcon : public testing::TestWithParam<int> {};

TEST_P(DesktopIcon, IsTheWindowsIcon) {
    const int size = GetParam();
    const std::string file = std::string(KESTREL_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) +
                             "/kestrel-isp.png";
    QImage rendered(QString::fromStdString(file));
    ASSERT_FALSE(rendered.isNull()) << "cannot read " << file;
    ASSERT_EQ(rendered.size(), QSize(size, size)) << file;

    const QImage drawn = kestrel::gui::KestrelIcon().pixmap(size, size).toImage();
    ASSERT_EQ(drawn.size(), QSize(size, size));

    // Two renderers smooth edges differently, which shows in a few pixels along them; a changed
    // colour or a moved shape shows in many more.
    const int apart =
        PixelsApart(rendered.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
    EXPECT_LE(apart, size / 2) << file << " differs from the window's icon";
}

// The sizes the window draws itself.
INSTANTIATE_TEST_SUITE_P(Sizes, DesktopIcon, testing::Values(16, 24, 32, 48, 64));

} // namespace
