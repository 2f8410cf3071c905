/*
 * Ties each effect name to a creator that builds the matching editor view. A view is made without
 * a parent and bound to its unit before it is handed out, so the receiver gets it ready for use.
 */
#include "effectviews.h"

#include "ViewFactory.h"

#include "evenorview.h"
#include "frissetview.h"
#include "husharaview.h"
#include "plosikview.h"
#include "reverixview.h"
#include "reverixviewai.h"
#include "zephrinview.h"

#include <memory>

namespace {

// The effect that reads its view property owns what this hands out.
template <class View>
void registerView(const QString& effectName)
{
    // The unique_ptr keeps the view from leaking if setAU throws.
    ViewFactory::registerCreator(effectName, [](AUBase* unit) -> QWidget* {
        auto view = std::make_unique<View>(nullptr);
        view->setAU(unit);
        return view.release();
    });
}

} // namespace

void registerEffectViews()
{
    registerView<ZephrinView>(QStringLiteral("Zephrin"));
    registerView<PlosikView>(QStringLiteral("Plosik"));
    registerView<FrissetView>(QStringLiteral("Frisset"));
    registerView<ReverixViewAI>(QStringLiteral("ReverixAI"));
    registerView<ReverixView>(QStringLiteral("Reverix"));
    registerView<HusharaView>(QStringLiteral("Hushara"));
    registerView<EvenorView>(QStringLiteral("Evenor"));
}
