/*
 * Builds a network model from two fixture files; a file that cannot be opened reads as an empty
 * buffer and is passed on as such.
 */
#include "PassThroughNetwork.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<char> readFixture(const std::string& name)
{
    std::ifstream file(std::string(QUENDAL_NETWORK_FIXTURES "/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

NetworkModel passThroughNetwork(const std::string& network)
{
    return NetworkModel(readFixture(network + ".prototxt"), readFixture(network + ".passthrough.caffemodel"));
}
