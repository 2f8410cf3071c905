/*
 * Reads network files from the resources compiled into the program. networkResource() registers
 * the bundles itself, so it needs no earlier call to initNetworkResources().
 */
#include "NetworkResources.h"

#include <QFile>
#include <QtGlobal>

#include <iostream>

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
    // Threads arriving during the first registration wait for it to finish, so no lookup runs
    // ahead of the bundles.
    std::call_once(once, registerBundles);
}

std::vector<char> networkResource(const QString& network, const QString& file)
{
    initNetworkResources();
    QFile resource(QStringLiteral(":/plugins/") + network + QLatin1Char('/') + file);
    if (!resource.open(QIODevice::ReadOnly)) {
        std::cerr << "Can't load " << (network + QLatin1Char('/') + file).toStdString() << std::endl;
        return {};
    }
    const QByteArray bytes = resource.readAll();
    return std::vector<char>(bytes.begin(), bytes.end());
}
