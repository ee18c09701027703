// What the program's table is fed from, on a real device in the guest: the port opened as the
// programs open it, each value written and the lines read back as the table reads them.
//
// usage: yolk-portprobe PORT VALUE...   one line: the value read back after each write
//                                       (exit 1 with the open's message if the port cannot be used)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ports.h"
#include "port/port.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: yolk-portprobe PORT VALUE...\n");
        return 2;
    }
    InstallPortSafety();
    std::string message;
    if (!OpenPortDevice(argv[1], &message)) {
        std::fprintf(stderr, "yolk-portprobe: %s\n", message.c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        PortOut(LptDataPort, static_cast<uint8_t>(std::atoi(argv[i])));
        std::printf("%s%d", i == 2 ? "" : " ", PortReadBack());
    }
    std::printf("\n");
    ClosePort();
    return 0;
}
