// The simulated port: a latch that reads back the last byte written. The shared code keeps that
// byte for every driver, so the latch needs no slot of its own but its name.
#include "platform/i18n.h"
#include "port/driver.h"

namespace {

const char* Describe() {
    return _("simulated port");
}

}  // namespace

// extern: reached through the list of drivers by address.
extern const PortDriver LatchDriver = {
    .describe = Describe,
};
