#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes its number: a port device there would get what the program prints, or be read as
// its input. Call it first in main, before anything is opened. When /dev/null cannot be
// opened the process ends at once with status 1: it could print nothing safely.
void openStandardStreams();
