// The zwp_virtual_keyboard_v1 client: the protocol's two interfaces described by hand (no package
// of Debian 12 ships its XML), the keymap from libxkbcommon, requests through libwayland-client.
#include "tests/wayland/virtualkeyboard.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

namespace {

// zwp_virtual_keyboard_v1: keymap(format, fd, size), key(time, key, state),
// modifiers(depressed, latched, locked, group), destroy.
const wl_interface* const NoTypes[] = {nullptr, nullptr, nullptr, nullptr};
// A request's place in this table is its opcode on the wire. In the signatures u is an unsigned
// integer and h a file descriptor. The types array must hold an entry for each argument, null
// where the argument is no object, so the four nulls of NoTypes reach as far as the longest
// signature, "uuuu".
const wl_message KeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(NoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(NoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(NoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(NoTypes)},
};
// Version 1 with four requests and no events, so the keyboard proxy needs no listener. The count
// must follow KeyboardRequests.
const wl_interface KeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4,
                                        KeyboardRequests,          0, nullptr};
// Opcodes passed to wl_proxy_marshal_flags; they must keep the order of KeyboardRequests.
enum { KeymapRequest, KeyRequest, ModifiersRequest, DestroyRequest };

// zwp_virtual_keyboard_manager_v1: create_virtual_keyboard(seat, new id).
const wl_interface* const CreateTypes[] = {&wl_seat_interface, &KeyboardInterface};
// Here o is an existing object and n a new one, so both entries of CreateTypes name a real
// interface.
const wl_message ManagerRequests[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(CreateTypes)},
};
const wl_interface ManagerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, ManagerRequests, 0, nullptr};

constexpr uint32_t KeymapFormatXkbV1 = 1;

// Called once for each global the compositor announces, during the first roundtrip of
// OpenVirtualKeyboard. Of several seats the first is kept. Both binds ask for version 1, the
// version the tables above describe.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* k = static_cast<VirtualKeyboard*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && k->seat == nullptr)
        k->seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, ManagerInterface.name) == 0)
        k->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &ManagerInterface, 1));
}
// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener = {Global, GlobalRemove};

// Milliseconds from a clock that setting the date does not move: 12 s and 345000000 ns give 12345.
// The cast to 32 bits wraps after about 49.7 days, so only differences between stamps mean
// something.
uint32_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The US keymap as text in a sealed memory file; -1 on failure.
int KeymapFile(uint32_t* size, uint32_t* num_lock_mask) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return -1;
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    int fd = -1;
    // The modifier's index becomes a bit: Mod2 has index 4 in the usual keymap, which gives the
    // mask 16.
    if (keymap != nullptr) {
        *num_lock_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        fd = memfd_create("keymap", MFD_CLOEXEC);
        // The terminating zero is counted and written as well. A length of 0 stands for a missing
        // text and is treated as a failure below.
        size_t length = text != nullptr ? std::strlen(text) + 1 : 0;
        // A short write counts as a failure too, since half a keymap would not parse. The
        // descriptor is closed here, so the caller owns one only when the result is not -1.
        if (fd >= 0 && (length == 0 || write(fd, text, length) != static_cast<ssize_t>(length))) {
            close(fd);
            fd = -1;
        }
        *size = static_cast<uint32_t>(length);
        free(text);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return fd;
}

}  // namespace

// On failure whatever was opened so far stays in *k, and CloseVirtualKeyboard copes with such a
// half-filled struct.
bool OpenVirtualKeyboard(const std::string& socket_path, VirtualKeyboard* k, std::string* error) {
    k->display = wl_display_connect(socket_path.c_str());
    if (k->display == nullptr) {
        *error = "cannot connect to the compositor at " + socket_path;
        return false;
    }
    // The listener must be in place before the roundtrip, which returns once the compositor has
    // announced its globals and Global has bound them. The bound proxies outlive the registry.
    wl_registry* registry = wl_display_get_registry(k->display);
    wl_registry_add_listener(registry, &RegistryListener, k);
    wl_display_roundtrip(k->display);
    wl_registry_destroy(registry);
    if (k->seat == nullptr || k->manager == nullptr) {
        *error = "the compositor offers no seat or no zwp_virtual_keyboard_manager_v1";
        return false;
    }
    // Opcode 0 is create_virtual_keyboard. The trailing null fills the place of the new id, which
    // libwayland allots itself for the proxy it returns.
    k->keyboard = wl_proxy_marshal_flags(k->manager, 0, &KeyboardInterface, 1, 0, k->seat, nullptr);
    uint32_t size = 0;
    int fd = KeymapFile(&size, &k->num_lock_mask);
    if (fd < 0) {
        *error = "libxkbcommon made no US keymap";
        return false;
    }
    // The keymap has to go out before the first key or modifiers request. libwayland duplicates
    // the descriptor while marshalling, so ours can be closed at once.
    wl_proxy_marshal_flags(k->keyboard, KeymapRequest, nullptr, 1, 0, KeymapFormatXkbV1, fd, size);
    close(fd);
    // Requests have no reply, so a refusal shows only as a protocol error, which makes this
    // roundtrip return a negative value.
    if (wl_display_roundtrip(k->display) < 0) {
        *error = "the compositor refused the virtual keyboard";
        return false;
    }
    return true;
}

// Proxies go before the display they belong to. Each member is tested, and the reset at the end
// makes a second call harmless.
void CloseVirtualKeyboard(VirtualKeyboard* k) {
    if (k->keyboard != nullptr)
        wl_proxy_marshal_flags(k->keyboard, DestroyRequest, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (k->manager != nullptr) wl_proxy_destroy(k->manager);
    if (k->seat != nullptr) wl_proxy_destroy(k->seat);
    if (k->display != nullptr) wl_display_disconnect(k->display);
    *k = VirtualKeyboard{};
}

bool VirtualKeyPress(VirtualKeyboard* k, uint32_t key, bool down) {
    if (k->keyboard == nullptr) return false;
    wl_proxy_marshal_flags(k->keyboard, KeyRequest, nullptr, 1, 0, NowMs(), key, down ? 1u : 0u);
    return wl_display_roundtrip(k->display) >= 0;
}

// The request carries the complete modifier state, not a change: depressed, latched and group go
// out as 0, and the locked set is Num Lock alone or nothing.
bool VirtualNumLock(VirtualKeyboard* k, bool on) {
    if (k->keyboard == nullptr) return false;
    k->locked = on ? k->num_lock_mask : 0;
    wl_proxy_marshal_flags(k->keyboard, ModifiersRequest, nullptr, 1, 0, 0u, 0u, k->locked, 0u);
    return wl_display_roundtrip(k->display) >= 0;
}
