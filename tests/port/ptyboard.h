// A pseudo-terminal standing in for a YOLKUMAN board: the test holds the board's end (the
// master) and answers the program's bytes as each case needs.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "firmware/frames.h"
#include "firmware/protocol.h"

namespace ptyboard {

struct Board {
    int master = -1;
    std::string path;  // the end the program opens
};

// Packet mode, so the board's end learns when the program discards its input.
inline bool Open(Board* b) {
    b->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (b->master < 0 || grantpt(b->master) != 0 || unlockpt(b->master) != 0) return false;
    int on = 1;
    if (ioctl(b->master, TIOCPKT, &on) != 0) return false;
    const char* name = ptsname(b->master);
    if (name == nullptr) return false;
    b->path = name;
    return true;
}

inline void Close(Board* b) {
    if (b->master >= 0) close(b->master);
    b->master = -1;
}

// One packet from the master within timeout_ms: its data bytes appended to *data, its status
// byte in *status (0 for data). False on time-out or hang-up.
inline bool ReadPacket(const Board& b, int timeout_ms, std::vector<uint8_t>* data, int* status) {
    pollfd p{b.master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
    uint8_t buf[256];
    ssize_t n = read(b.master, buf, sizeof buf);
    if (n <= 0) return false;
    *status = buf[0];
    if (buf[0] == TIOCPKT_DATA) data->insert(data->end(), buf + 1, buf + n);
    return true;
}

// Waits until the program, having opened and set up the line, discards its input: the moment
// a real board, reset by the open, would start talking.
inline bool WaitForFlush(const Board& b, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<uint8_t> ignored;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (!ReadPacket(b, 50, &ignored, &status)) continue;
        if (status & TIOCPKT_FLUSHREAD) return true;
    }
    return false;
}

// Data bytes the program sent: reads until want bytes are in or timeout_ms passed.
inline std::vector<uint8_t> Receive(const Board& b, size_t want, int timeout_ms) {
    std::vector<uint8_t> data;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (data.size() < want && std::chrono::steady_clock::now() < end) {
        int status = 0;
        ReadPacket(b, 20, &data, &status);
    }
    return data;
}

// Data bytes the program sent until it hung the line up (every descriptor of its end closed, as
// when it has exited) or timeout_ms passed; *hung_up says which.
inline std::vector<uint8_t> ReceiveUntilHangUp(const Board& b, int timeout_ms, bool* hung_up) {
    std::vector<uint8_t> data;
    *hung_up = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{b.master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        uint8_t buf[256];
        ssize_t n = (p.revents & POLLIN) ? read(b.master, buf, sizeof buf) : -1;
        if (n > 0) {
            if (buf[0] == TIOCPKT_DATA) data.insert(data.end(), buf + 1, buf + n);
            continue;
        }
        // POLLHUP with nothing left to read, or a read that fails with EIO: no end is open.
        if (p.revents & POLLHUP || n < 0) {
            *hung_up = true;
            break;
        }
    }
    return data;
}

inline void Send(const Board& b, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(b.master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

inline void Echo(const Board& b, const std::vector<uint8_t>& bytes) {
    Send(b, std::string(bytes.begin(), bytes.end()));
}

constexpr const char* Hello = HELLO_LINE;

// The frame of a value, as the program sends it and the board answers it.
inline std::vector<uint8_t> Frame(uint8_t value) {
    return {FRAME_START, FRAME_VALUE, value, static_cast<uint8_t>(~value)};
}

// What the program opens the link with: a NUL, then the open frame.
inline std::string Opening() {
    return std::string("\0\0\xFF", 3) + static_cast<char>(PROTOCOL_VERSION) +
           static_cast<char>(~PROTOCOL_VERSION);
}

// Takes the program's opening and answers it as the board does: a '?' for the NUL, then the
// open frame. False when the opening did not come within timeout_ms.
inline bool AnswerOpen(const Board& b, int timeout_ms, int delay_ms = 0) {
    const std::string opening = Opening();
    std::vector<uint8_t> got = Receive(b, opening.size(), timeout_ms);
    if (std::string(got.begin(), got.end()) != opening) return false;
    if (delay_ms > 0) usleep(static_cast<useconds_t>(delay_ms) * 1000);
    Send(b, "?" + opening.substr(1));
    return true;
}

// The values of the frames in bytes the program sent, in order; -1 for a byte that starts no
// frame. A NUL before a frame's NUL (the program's zero from a signal) is skipped.
inline std::vector<int> Values(const std::vector<uint8_t>& bytes) {
    std::vector<int> values;
    for (size_t i = 0; i < bytes.size();) {
        if (i + 1 < bytes.size() && bytes[i] == FRAME_START && bytes[i + 1] == FRAME_START) {
            ++i;
        } else if (i + 3 < bytes.size() && bytes[i] == FRAME_START && bytes[i + 1] == FRAME_VALUE &&
                   (bytes[i + 2] ^ bytes[i + 3]) == 0xFF) {
            values.push_back(bytes[i + 2]);
            i += 4;
        } else {
            values.push_back(-1);
            ++i;
        }
    }
    return values;
}

}  // namespace ptyboard

namespace ptyboard {

// Answers bytes as the firmware does, with its own frame reader (tests/port/boardframes.cpp):
// '?' for each refused byte, the frame back for an open or a value frame (a value before the
// open is refused); *open is the link's state, *driven the value on the pins.
inline void AnswerAsTheBoard(const Board& b, const std::vector<uint8_t>& bytes, bool* open,
                             int* driven) {
    std::string out;
    for (uint8_t byte : bytes) {
        uint8_t arg = 0;
        FrameResult r = FramesTake(byte, &arg);
        if (r == FrameOpen && arg == PROTOCOL_VERSION) *open = true;
        if (r == FrameValue && *open) *driven = arg;
        if ((r == FrameOpen && arg == PROTOCOL_VERSION) || (r == FrameValue && *open)) {
            out += static_cast<char>(FRAME_START);
            out += static_cast<char>(r == FrameOpen ? FRAME_OPEN : FRAME_VALUE);
            out += static_cast<char>(arg);
            out += static_cast<char>(~arg);
        } else if (r != FrameMore && r != FrameIgnored) {
            out += static_cast<char>(FRAME_ERROR);
        }
    }
    Send(b, out);
}

}  // namespace ptyboard
