#pragma once

// Registers the compiled-in network bundles (descriptions and weights of the
// four neural effects). They live in a static library whose objects nothing
// else references, so the units register them explicitly. Safe to call often.
void initNetworkResources();
