// Reading the two registers: the keyboard controller from the window's key events, the data
// register from the port. Apart from the port's files, which need no window.
#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/real/real.h"
#include "port/port.h"

uint8_t PortIn(uint16_t address) {
    if (address == KbdDataPort) {
        PumpEvents(PumpQuery);
        return KeyboardLastByte();
    }
    if (address != LptDataPort) return 0xFF;  // nothing answers there: the bus reads all ones
    uint8_t value = PortReadBack();
    PortValueSeen(value);
    return value;
}
