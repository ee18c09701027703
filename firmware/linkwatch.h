/* The link watchdog: Timer1 counts from the last received byte and zeroes the outputs when the
   link has been silent for LINK_TIMEOUT_MS. */
#ifndef LINKWATCH_H
#define LINKWATCH_H

#include <stdint.h>

void LinkWatchInit(void);
/* A byte arrived: the timeout starts again from now. */
void LinkWatchFeed(void);

#endif
