#pragma once

#include <csignal>

// Called first in each program's main(). A write past the process's file-size
// limit then fails with "File too large", which the writers report and tidy up
// after, instead of the signal ending the program in the middle of a file.
inline void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
