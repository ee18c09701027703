// The program's main().
#include "shell/main.h"

int main(int argc, char** argv) {
    return ProgramMain(argc, argv);
}
