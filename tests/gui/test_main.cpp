#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // As the programs do: every interface image exists at double resolution.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
