/*
 * Defines the break flag, which starts clear until the signal handler sets it.
 */
#include "platform/break_flag.h"

volatile std::sig_atomic_t breakPending = 0;
