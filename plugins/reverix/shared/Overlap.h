#pragma once

#include <vector>

// Input history that turns a stream of fixed-size blocks into overlapping
// analysis frames: `data` holds the previous block followed by the current
// one, and `ptr` walks through it one hop at a time.
class Overlap
{
public:
    Overlap(int blocksize, int shift_size);
    Overlap(const Overlap&) = delete;
    Overlap& operator=(const Overlap&) = delete;

    // Moves the current block to the front half, writes `block` into the back
    // half and moves the read position back by one block.
    void put(const std::vector<float>& block);
    // Advances the read position by one hop.
    void shift();

    std::vector<float> data;
    float* ibegin;
    float* middle;
    float* iend;
    float* ptr;
    int blocksize;
    int shift_size;
};
