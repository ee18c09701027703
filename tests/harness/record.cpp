// The scenario and the run's record as bytes in shared memory.
#include "tests/harness/record.h"

#include <cstring>

#include "platform/graphics.h"

namespace {

// Carries a scenario to the child process and the run's record back, as flat bytes in shared
// memory. A region is a header followed by fields without names or types, in the machine's own
// byte order, so a Write function and its Read partner must handle the same fields in the same
// order. RecordWriter appends the payload and Finish stamps the header, which RecordReader::Start
// checks before fields are read. Errors stick in overflow and ok, so a long run of calls needs one
// check at its end.
constexpr uint64_t RecordMagic = 0x594F4C4B52554E32ull;
// The magic takes bytes 0 to 7 and the payload length bytes 8 to 15. Neither length nor pos counts
// the header.
constexpr std::size_t HeaderSize = 16;

// Widening through int64_t keeps the sign: -1 goes out as eight 0xFF bytes, and RecordReader::Int
// turns them back into -1.
void PutInt(RecordWriter* out, int v) {
    out->U64(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

}  // namespace

void RecordWriter::Put(const void* data, std::size_t size) {
    // Once one piece does not fit, later ones are refused even if they would, since a gap would
    // shift every field after it.
    if (overflow || HeaderSize + length + size > capacity) {
        overflow = true;
        return;
    }
    std::memcpy(base + HeaderSize + length, data, size);
    length += size;
}

void RecordWriter::Bytes(const void* data, std::size_t size) {
    // The size goes first, so 3 bytes of data take 11. RecordReader::String reads this form back.
    U64(size);
    Put(data, size);
}

bool RecordWriter::Finish() {
    // After an overflow the header stays unwritten. In the runner's new, zero-filled memory file
    // the magic is then still 0, and Start rejects the region.
    if (overflow) return false;
    std::memcpy(base + 8, &length, sizeof length);
    // The magic goes last, after the payload and its length are in place.
    std::memcpy(base, &RecordMagic, sizeof RecordMagic);
    return true;
}

bool RecordReader::Start(const unsigned char* region, std::size_t capacity) {
    uint64_t magic = 0, length = 0;
    std::memcpy(&magic, region, sizeof magic);
    std::memcpy(&length, region + 8, sizeof length);
    // The length is held to the region, which bounds all later reads. capacity must be at least
    // HeaderSize, or the unsigned subtraction would wrap.
    ok = magic == RecordMagic && length <= capacity - HeaderSize;
    base = region + HeaderSize;
    size = ok ? length : 0;
    pos = 0;
    return ok;
}

void RecordReader::Get(void* out, std::size_t n) {
    // pos never passes size, so the subtraction cannot wrap. A failed read yields zeros rather
    // than leaving out unset, and the reads after it fail too.
    if (!ok || n > size - pos) {
        ok = false;
        std::memset(out, 0, n);
        return;
    }
    std::memcpy(out, base + pos, n);
    pos += n;
}

uint64_t RecordReader::U64() {
    uint64_t v = 0;
    Get(&v, sizeof v);
    return v;
}

std::string RecordReader::String() {
    const uint64_t n = U64();
    // The length is checked before the string is built, so a damaged one cannot cause a huge
    // allocation.
    if (!ok || n > size - pos) {
        ok = false;
        return {};
    }
    std::string s(reinterpret_cast<const char*>(base + pos), n);
    pos += n;
    return s;
}

// The files, the read-only directory flag and the timeout are not sent: the runner applies those
// itself.
void WriteScenario(RecordWriter* out, const Scenario& s) {
    out->String(s.console_input);
    out->U64(s.keys.size());
    for (const ScriptKey& k : s.keys) {
        out->U64(k.at_ms);
        PutInt(out, k.key);
        PutInt(out, k.action);
        out->U64(k.num_lock);
        out->U64(k.text);
    }
    out->U64(s.mouse.size());
    for (const ScriptMouse& m : s.mouse) {
        out->U64(m.at_ms);
        PutInt(out, m.x);
        PutInt(out, m.y);
        out->U64(m.buttons);
    }
    for (int v : {s.start.year, s.start.month, s.start.day, s.start.hour, s.start.minute,
                  s.start.second, s.start.hundredths})
        PutInt(out, v);
    out->U64(s.end_ms);
    out->U64(s.display_fails);
    // Copied as raw bytes, without conversion to an integer; ReadScenario takes the same sizeof
    // back.
    out->Put(&s.move_cursor_us, sizeof s.move_cursor_us);
    // A negative limit, which means no limit to the child, survives the trip through uint64_t and
    // back.
    out->U64(static_cast<uint64_t>(s.fsize_limit));
    out->U64(s.keep_file_capabilities);
    out->U64(s.follow_num_lock);
    out->U64(s.snapshot_ms.size());
    for (uint32_t t : s.snapshot_ms) out->U64(t);
}

bool ReadScenario(RecordReader* in, Scenario* s) {
    s->console_input = in->String();
    const uint64_t keys = in->U64();
    // Testing ok in the loop ends it at the first failed read, so a wrong count cannot keep it
    // adding zeroed entries.
    for (uint64_t i = 0; in->ok && i < keys; ++i) {
        ScriptKey k;
        k.at_ms = static_cast<uint32_t>(in->U64());
        k.key = static_cast<PcKey>(in->Int());
        k.action = static_cast<KeyAction>(in->Int());
        k.num_lock = in->U64() != 0;
        k.text = static_cast<uint8_t>(in->U64());
        s->keys.push_back(k);
    }
    const uint64_t samples = in->U64();
    for (uint64_t i = 0; in->ok && i < samples; ++i) {
        ScriptMouse m;
        m.at_ms = static_cast<uint32_t>(in->U64());
        m.x = in->Int();
        m.y = in->Int();
        m.buttons = static_cast<uint16_t>(in->U64());
        s->mouse.push_back(m);
    }
    for (int* v : {&s->start.year, &s->start.month, &s->start.day, &s->start.hour, &s->start.minute,
                   &s->start.second, &s->start.hundredths})
        *v = in->Int();
    s->end_ms = static_cast<uint32_t>(in->U64());
    s->display_fails = in->U64() != 0;
    in->Get(&s->move_cursor_us, sizeof s->move_cursor_us);
    s->fsize_limit = static_cast<int64_t>(in->U64());
    s->keep_file_capabilities = in->U64() != 0;
    s->follow_num_lock = in->U64() != 0;
    const uint64_t snaps = in->U64();
    for (uint64_t i = 0; in->ok && i < snaps; ++i)
        s->snapshot_ms.push_back(static_cast<uint32_t>(in->U64()));
    return in->ok;
}

// The child calls this from its atexit handler, so the values are the backend's state at the end
// of the run.
void WriteRunRecord(RecordWriter* out) {
    out->U64(ScriptStoppedAtEnd());
    out->U64(ScriptNowUs());
    const auto& trace = ScriptPortTrace();
    out->U64(trace.size());
    for (const PortWrite& w : trace) {
        out->U64(w.at_us);
        out->U64(w.value);
    }
    out->String(ScriptTranscript());
    // No row count is stored. ReadRunRecord takes exactly 25 strings, so another number of rows
    // would shift every field after them.
    for (const std::string& row : ScriptScreen()) out->String(row);
    PutInt(out, ScriptCursorColumn());
    PutInt(out, ScriptCursorRow());
    // One byte per pixel: 640 x 480 makes 307200 bytes behind their length.
    out->Bytes(FrameBuffer(), ScreenWidth * ScreenHeight);
    const auto& snaps = ScriptSnapshots();
    out->U64(snaps.size());
    for (const FrameSnapshot& s : snaps) {
        out->U64(s.at_ms);
        out->Bytes(s.pixels.data(), s.pixels.size());
    }
    const MouseRecord m = ScriptMouseRecord();
    for (int v : {m.show_calls, m.hide_calls, m.counter, m.x_min, m.x_max, m.y_min, m.y_max, m.x,
                  m.y, static_cast<int>(m.buttons)})
        PutInt(out, v);
    out->U64(ScriptDisplayOpened());
    out->U64(ScriptDisplayClosed());
}

// r is filled as fields arrive, so on false it can hold part of a record; RunScenario keeps the
// outcome in results_read.
bool ReadRunRecord(RecordReader* in, ScenarioResult* r) {
    r->stopped_at_end = in->U64() != 0;
    r->end_us = in->U64();
    const uint64_t writes = in->U64();
    for (uint64_t i = 0; in->ok && i < writes; ++i) {
        PortWrite w;
        w.at_us = in->U64();
        w.value = static_cast<uint8_t>(in->U64());
        r->port_trace.push_back(w);
    }
    r->transcript = in->String();
    for (int row = 0; row < 25; ++row) r->screen.push_back(in->String());
    r->cursor_column = in->Int();
    r->cursor_row = in->Int();
    // Bytes and String share one layout, so pixels come in as a string and are copied into the
    // vector.
    const std::string fb = in->String();
    r->framebuffer.assign(fb.begin(), fb.end());
    const uint64_t snaps = in->U64();
    for (uint64_t i = 0; in->ok && i < snaps; ++i) {
        FrameSnapshot s;
        s.at_ms = static_cast<uint32_t>(in->U64());
        const std::string px = in->String();
        s.pixels.assign(px.begin(), px.end());
        r->snapshots.push_back(std::move(s));
    }
    MouseRecord& m = r->mouse;
    for (int* v : {&m.show_calls, &m.hide_calls, &m.counter, &m.x_min, &m.x_max, &m.y_min, &m.y_max,
                   &m.x, &m.y})
        *v = in->Int();
    // Written with PutInt but read with U64: a 16-bit value is never negative, so the eight bytes
    // are the same.
    m.buttons = static_cast<uint16_t>(in->U64());
    r->display_opened = in->U64() != 0;
    r->display_closed = in->U64() != 0;
    return in->ok;
}
