/*
 * Keeps two blocks of input and a read position that put() moves back and shift() moves forward.
 * In steady use, blocksize / shift_size shifts go with each put.
 */
#include "Overlap.h"

#include <algorithm>
#include <cassert>

Overlap::Overlap(int blocksize_, int shift_size_)
    : blocksize(blocksize_)
    , shift_size(shift_size_)
{
    assert(shift_size > 0);
    assert(blocksize > shift_size);
    assert(blocksize % shift_size == 0);
    data.assign(2 * std::size_t(blocksize), 0.0f);
    ibegin = data.data();
    middle = ibegin + blocksize;
    iend = ibegin + data.size();
    ptr = iend;
}

void Overlap::put(const std::vector<float>& block)
{
    // Checked before anything is written, so a wrong block leaves the history intact.
    assert(block.size() == std::size_t(blocksize));
    // At least one shift must follow the first put, which leaves ptr at middle, where ptr -
    // blocksize equals ibegin.
    assert(ptr - blocksize > ibegin);
    std::copy(middle, iend, ibegin);
    std::copy(block.begin(), block.end(), middle);
    ptr -= blocksize;
}

void Overlap::shift()
{
    assert(iend > ptr);
    ptr += shift_size;
}
