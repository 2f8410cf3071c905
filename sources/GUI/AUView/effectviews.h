#pragma once

// Registers the editor view of each effect with the ViewFactory, so that an
// effect's kPropertyId_CreateView hands out its view. Call once at start-up,
// on the user-interface thread, before any view is asked for.
void registerEffectViews();
