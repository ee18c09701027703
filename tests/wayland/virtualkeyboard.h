// A keyboard of the compositor's seat, made by the test through the zwp_virtual_keyboard_v1
// protocol and kept for the whole run: keys come as from one real keyboard, so held keys stay
// held and the focus does not move with every key (as it does with a new keyboard per key).
#pragma once
#include <cstdint>
#include <string>

struct wl_display;
struct wl_proxy;

struct VirtualKeyboard {
    wl_display* display = nullptr;
    wl_proxy* seat = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* keyboard = nullptr;
    uint32_t num_lock_mask = 0;  // the keymap's Num Lock modifier (Mod2)
    uint32_t locked = 0;         // locked modifiers last sent
};

// Linux input key codes the tests press.
enum VirtualKey : uint32_t { VkEsc = 1, VkLeftShift = 42, VkUp = 103, VkDown = 108 };

// Connects to the compositor's socket (an absolute path) and makes the keyboard with a US
// keymap; false with a reason.
bool OpenVirtualKeyboard(const std::string& socket_path, VirtualKeyboard* k, std::string* error);
void CloseVirtualKeyboard(VirtualKeyboard* k);
// Presses or releases a key; returns once the compositor has taken the request.
bool VirtualKeyPress(VirtualKeyboard* k, uint32_t key, bool down);
// Locks or unlocks Num Lock, as a press of the Num Lock key would.
bool VirtualNumLock(VirtualKeyboard* k, bool on);
