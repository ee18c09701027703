// Program-wide platform start: options, the port, the ways out.
#pragma once

// Handles the command line (--port, --trace, --help, --version), opens the port and arranges that
// every way out leaves the port's data lines at 0. Ends the process itself for --help, --version
// and a port that cannot be opened; otherwise returns.
void PlatformStart(int argc, char** argv);
