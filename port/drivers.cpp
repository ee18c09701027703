// The drivers a --port value can choose, asked in this order; --port list shows them in it too.
#include "port/driver.h"

extern const PortDriver PpdevDriver;
extern const PortDriver SerialDriver;
extern const PortDriver GpioDriver;
extern const PortDriver FtdiDriver;

const PortDriver* const PortDrivers[] = {
    &PpdevDriver,
    &SerialDriver,
    &GpioDriver,
    &FtdiDriver,
};
const int PortDriverCount = sizeof PortDrivers / sizeof PortDrivers[0];
