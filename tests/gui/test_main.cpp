#include "widgetsheet.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char** argv)
{
    // As the programs do: every interface image exists at double resolution.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The widget tests' pictures, on one sheet; a filtered run that added
    // none leaves the last full sheet in place.
    if (!WidgetSheet::kit().isEmpty() && !WidgetSheet::kit().save(QStringLiteral("widget-kit.png")))
        std::cerr << "could not save widget-kit.png\n";
    return result;
}
