// The byte records the scenario runner shares with its child: the scenario in, what happened out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/harness/scenario.h"

// One shared memory file holds both: the scenario at 0, the child's record after it. Pages are
// only touched as far as each record goes.
constexpr std::size_t ScenarioCapacity = 16u << 20;
constexpr std::size_t RunRecordCapacity = 512u << 20;
constexpr std::size_t SharedRecordSize = ScenarioCapacity + RunRecordCapacity;

// Environment variable that makes a test binary started by the runner act as its child:
// "<shared memory fd>,<output fd>".
constexpr const char* ScenarioChildVariable = "YOLK_SCENARIO_CHILD";

// Appends to a region that starts with a 16-byte header (magic, payload length).
struct RecordWriter {
    unsigned char* base = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
    bool overflow = false;

    void Put(const void* data, std::size_t size);
    void U64(uint64_t v) { Put(&v, sizeof v); }
    void Bytes(const void* data, std::size_t size);
    void String(const std::string& s) { Bytes(s.data(), s.size()); }
    // Writes the header; the region counts as written only after this.
    bool Finish();
};

// Reads a region written by RecordWriter; ok turns false at the first thing out of bounds.
struct RecordReader {
    const unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool ok = true;

    // Checks the header; false if the region was never finished.
    bool Start(const unsigned char* region, std::size_t capacity);
    void Get(void* out, std::size_t n);
    uint64_t U64();
    int Int() { return static_cast<int>(static_cast<int64_t>(U64())); }
    std::string String();
};

void WriteScenario(RecordWriter* out, const Scenario& s);
bool ReadScenario(RecordReader* in, Scenario* s);
// What the scripted backend saw, written by the child at its exit.
void WriteRunRecord(RecordWriter* out);
bool ReadRunRecord(RecordReader* in, ScenarioResult* r);
