// The application icon as the window will take it: every size in the Qt resource, drawn at
// that size (not one picture scaled by the reader), with a see-through corner and a solid middle.
#include <QImage>
#include <gtest/gtest.h>

TEST(AppIcon, EverySizeIsInTheResourceAtItsSize)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QString path = QString(":/icons/cz.zephlon8.quelder8/%1.png").arg(size);
        QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_TRUE(image.hasAlphaChannel()) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}
