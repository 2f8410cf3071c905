#pragma once

#include <QString>

#include <vector>

// Registers the compiled-in network bundles (descriptions and weights of the
// four neural effects). They live in a static library whose objects nothing
// else references, so the units register them explicitly. Safe to call often.
void initNetworkResources();

// The bytes of ":/plugins/<network>/<file>" (the bundles registered first);
// empty, with a message on standard error, when there is no such resource.
std::vector<char> networkResource(const QString& network, const QString& file);
