// The share's terms (ShareTerms.h) for a program the tests start, through LD_PRELOAD.
#include "ShareTerms.h"
