// Degree math, random numbers and collision tests.
#include "KIVOCore.h"

void KIVOCore::SeedRnd() {}
