// Why a parallel port device cannot be used, and what to do about it.
#include <cerrno>
#include <cstring>

#include "platform/real/real.h"

std::string PortOpenMessage(const std::string& path, PortStage stage, int err) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "/dev/usb/lp0" matches. It comes first because the advice is the same whatever the stage and
    // err.
    if (path.rfind("/dev/usb/lp", 0) == 0) {
        return path +
               " is a USB printer adapter: it speaks the printer protocol only and cannot set the "
               "data lines directly. Use a real parallel port (on the mainboard or a PCI/PCIe "
               "card), or --port sim.";
    }
    // The stage picks only the verb; err picks the rest. A failed open of /dev/parport0 with
    // ENOENT gives "cannot open /dev/parport0: no such device." and then the advice.
    std::string what = (stage == PortStageOpen ? "cannot open " : "cannot claim ") + path + ": ";
    switch (err) {
        case EACCES:
        case EPERM:
            return what +
                   "permission denied. The user is not in group lp: run \"sudo usermod -aG lp "
                   "$USER\", then log in again.";
        case ENOENT:
        case ENODEV:
            return what +
                   "no such device. The ppdev driver may not be loaded: run \"sudo modprobe "
                   "ppdev\"; if the device is still missing, this computer has no parallel port "
                   "(use --port sim).";
        case ENXIO:
        case EBUSY:
            return what +
                   "the port is held by another driver, usually the printer driver lp: run "
                   "\"sudo rmmod lp\" (and keep it from loading at boot).";
        case ENOTTY:
        case EINVAL:
            return what + "not a parallel port device; give a /dev/parportN path.";
        // An errno with no advice of its own gets the system's text, with the full stop added
        // here.
        default:
            return what + std::strerror(err) + ".";
    }
}
