#pragma once

#include <QString>

#include <functional>

class AUBase;
class QWidget;

// Lets the effect user interface plug the editor views in without the effect
// libraries linking Qt Widgets: the views register one creator per effect
// name, and a unit's kPropertyId_CreateView hands out what it creates (or
// null while no creator is registered). User-interface thread only.
class ViewFactory
{
public:
    // Builds a view with no parent, already bound to `unit`; the caller owns it.
    using Creator = std::function<QWidget*(AUBase* unit)>;

    static void registerCreator(const QString& effectName, Creator creator);
    static QWidget* create(AUBase* unit);
};
