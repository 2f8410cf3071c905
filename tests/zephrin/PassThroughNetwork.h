#pragma once

// OpenCV before Qt.
#include "NetworkModel.h"

#include <string>

// A model of `network` built from the network tool's description and
// pass-through weights in the build tree: it returns its input (reverix_ai:
// output sample k carries input sample k + 4) whatever weights the build
// compiles in. Not loaded when the files are missing.
NetworkModel passThroughNetwork(const std::string& network);
