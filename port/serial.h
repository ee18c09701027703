// The YOLKUMAN board on a serial line: what is known of it outside its driver's table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How long the open waits for the board's hello, in microseconds: 3 s, as the messages say.
// Tests that wait for a hello that never comes shorten it.
extern int64_t BoardHelloTimeoutUs;

// The line (its CR LF taken off) is "YOLKUMAN-BOARD <n>" and nothing else: true with *version.
// Only what a board sends besides its hello may come before it: its answers to a 0 sent before
// it reset (a guardian's, held in a USB serial adapter until the next open) and bytes that are
// not text (a glitch as the line settles). A line with any other text in it is not the hello.
bool ParseHello(const char* line, size_t len, long* version);

// The serial devices sysfs (under sys_root) knows, as paths under dev_root; none is opened.
std::vector<std::string> FindSerialDevices(const std::string& sys_root,
                                           const std::string& dev_root);
// For --port auto falling back on the simulated port: the USB serial devices found (by their
// /dev/serial/by-id name where they have one; never a built-in UART, which is no board) and the
// option that would use one; "" when there are none.
std::string AutoPortSerialNote(const std::string& sys_root, const std::string& dev_root);
// The board's part of --port list: every serial device, never opened, whether it could be one.
std::string SerialListText(const std::string& sys_root, const std::string& dev_root);
