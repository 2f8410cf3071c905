/*
 * Maps effect names to view creators; registering a name again replaces its creator.
 */
#include "ViewFactory.h"

#include "AUBase.h"

#include <map>

namespace {
std::map<QString, ViewFactory::Creator>& creators()
{
    // Built on first use, so registrations made during static initialisation find it ready.
    static std::map<QString, ViewFactory::Creator> byEffectName;
    return byEffectName;
}
} // namespace

void ViewFactory::registerCreator(const QString& effectName, Creator creator)
{
    creators()[effectName] = std::move(creator);
}

QWidget* ViewFactory::create(AUBase* unit)
{
    const auto it = creators().find(unit->effectName());
    return it == creators().end() ? nullptr : it->second(unit);
}
