#pragma once

#include <vector>

// Splits blocks of one continuous signal into frequency bands and mixes them
// back with one gain per band.
class IBandSplitter
{
public:
    virtual ~IBandSplitter() = default;

    // The returned bands belong to the splitter and stay valid until the next
    // split; callers may modify them in place before mix().
    virtual std::vector<std::vector<float>>& split(const std::vector<float>& block) = 0;
    // Sum over the bands of band x gains[band], one block long.
    virtual std::vector<float> mix(const std::vector<float>& gains) = 0;
    // The delay a signal running beside the splitter needs to stay aligned with the bands.
    virtual int alignDelay(int samples) = 0;
};
