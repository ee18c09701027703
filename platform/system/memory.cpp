// Running out of memory is a way out too: the car stopped at once, the step said, the orderly end.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "port/device.h"

namespace {

// Set aside at the first step and given back as memory runs out, for what the orderly end needs
// (a line of the trace, the console's last words).
constexpr std::size_t ReserveBytes = 256 * 1024;

struct MemoryState {
    void* reserve = nullptr;
    char words[1024] = {};  // the line to say, made ready by the last SetMemoryStep
    std::size_t words_size = 0;
    bool ending = false;  // the handler ran: a second call is the end itself finding none
};
MemoryState memory;

// Called by operator new when it finds no memory. Nothing here allocates: the port's own 0 for a
// signal, the words ready made, written as they are.
void OnOutOfMemory() {
    // The port went to 0 on the first call; the rest of the end cannot be had.
    if (memory.ending) _exit(ENOMEM);
    memory.ending = true;
    std::free(memory.reserve);
    memory.reserve = nullptr;
    PortZeroFromSignal();
    ConsoleResetFromSignal();
    ConsoleStartLine();
    ConsoleFlush();
    for (std::size_t done = 0; done < memory.words_size;) {
        ssize_t n = write(STDERR_FILENO, memory.words + done, memory.words_size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::exit(ENOMEM);
}

}  // namespace

void SetMemoryStep(const char* step) {
    if (memory.ending) return;
    const std::string words = Format("%s: %s: %s\n", program_invocation_short_name,
                                     ResourceFailureText(step, ENOMEM).c_str(),
                                     _("the car is stopped and the program ends."));
    memory.words_size = std::min(words.size(), sizeof memory.words);
    std::memcpy(memory.words, words.data(), memory.words_size);
    memory.words[memory.words_size - 1] = '\n';
    if (memory.reserve != nullptr) return;
    memory.reserve = std::malloc(ReserveBytes);
    std::set_new_handler(OnOutOfMemory);
}
