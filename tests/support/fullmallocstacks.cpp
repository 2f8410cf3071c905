// Allocation stacks unwound in full, through libraries built without frame
// pointers, so that a leak inside one of them can be suppressed by its name.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
