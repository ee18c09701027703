// The simulated port: a latch that reads back the last byte written.
#include "platform/i18n.h"
#include "port/driver.h"

namespace {

// Read by the signal handlers too.
struct LatchState {
    volatile uint8_t value = 0;
};
LatchState latch;

bool Open(const std::string&, int, std::string*) {
    latch.value = 0;
    return true;
}

int Write(uint8_t value) {
    latch.value = value;
    return 0;
}

int Read(uint8_t* value) {
    *value = latch.value;
    return 0;
}

void ZeroFromSignal() {
    latch.value = 0;
}

int64_t ServiceDueUs() {
    return INT64_MAX;
}

void Service(int64_t) {}

void Close() {
    latch.value = 0;
}

bool Gone(int64_t, PortFault*) {
    return false;
}

int Descriptors(int*, int) {
    return 0;
}

const char* Describe() {
    return _("simulated port");
}

}  // namespace

// extern: reached through the list of drivers by address.
extern const PortDriver LatchDriver = {
    .names = nullptr,
    .check = nullptr,
    .fits = nullptr,
    .open = Open,
    .write = Write,
    .read = Read,
    .zero_from_signal = ZeroFromSignal,
    .release_from_signal = nullptr,
    .service_due_us = ServiceDueUs,
    .service = Service,
    .close = Close,
    .gone = Gone,
    .descriptors = Descriptors,
    .describe = Describe,
    .list = nullptr,
};
