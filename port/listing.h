// The ports this computer has, as --port list tells them, and the messages that say why a port
// cannot be used and what to do about it.
#pragma once
#include <string>
#include <vector>

// What went wrong opening or claiming path, with the fix; err is the errno seen.
enum PortStage { PortStageOpen, PortStageClaim };
std::string PortOpenMessage(const std::string& path, PortStage stage, int err);
// Why path could not be opened (err: the errno of open), as the driver of its kind says it (a
// ppdev node, a serial line; either, when nothing tells); permission denied names the node's own
// group only when joining it would help.
std::string DeviceOpenMessage(const std::string& path, int err);
// Why the parallel port at path cannot be claimed, from the devices the port lists under
// proc_root (and the loaded modules under sys_root): who holds it and the fix that fits.
std::string PortBusyReason(const std::string& path, const std::string& proc_root,
                           const std::string& sys_root);
// What --port list prints: every parallel port (tried: claimed and released, nothing written)
// and serial device (never opened), whether it can be used and why not.
std::string PortListText(const std::string& sys_root, const std::string& dev_root);
