#include "NetworkResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerBundles()
{
    Q_INIT_RESOURCE(zephrin);
    Q_INIT_RESOURCE(plosik);
    Q_INIT_RESOURCE(frisset);
    Q_INIT_RESOURCE(reverix_ai);
}

void initNetworkResources()
{
    static std::once_flag once;
    std::call_once(once, registerBundles);
}
