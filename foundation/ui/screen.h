#pragma once
// What the program asks of the screen it runs on.
#include <functional>

// Bits per pixel of the primary screen (its depth times its colour planes, Qt counting one plane), read
// on the first call and kept for the run. When nothing can be read the result is 0 and nothing is kept,
// so the next call reads again.
int GetColorDepth();

// Where the depth is read from: a function giving bits per pixel, 0 or less when unknown (empty: the
// primary screen). Forgets the kept value. For tests.
void SetColorDepthReader(std::function<int()> reader);
