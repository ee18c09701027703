// Code page 857 to and from UTF-8 and the terminal's character set, through iconv.
#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

// One open converter per direction, kept for the whole run (opening one is costly). Plain static
// storage, so the converters stay reachable until the very end.
struct ConverterSlot {
    char to[40];
    char from[40];
    iconv_t cd;
};
ConverterSlot slots[8];
int slots_used = 0;

iconv_t Converter(const std::string& to, const std::string& from) {
    for (int i = 0; i < slots_used; ++i) {
        if (to == slots[i].to && from == slots[i].from) return slots[i].cd;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (slots_used < 8 && to.size() < sizeof slots[0].to && from.size() < sizeof slots[0].from) {
        ConverterSlot& slot = slots[slots_used++];
        std::strcpy(slot.to, to.c_str());
        std::strcpy(slot.from, from.c_str());
        slot.cd = cd;
    }
    return cd;
}

// Length of the well-formed UTF-8 sequence at p (at most left bytes), 1 if it is not one.
size_t Utf8Length(const unsigned char* p, size_t left) {
    size_t n = *p >= 0xF0 && *p <= 0xF4 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC2 ? 2 : 1;
    if (*p < 0x80 || n > left) return 1;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
    }
    return n;
}

// Without a converter only ASCII passes, which every set the program uses shares: each other
// character becomes one "?", never a byte of the set it came from.
std::string AsciiOnly(const std::string& text, bool from_utf8) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
        out += *p < 0x80 ? static_cast<char>(*p) : '?';
        at += from_utf8 ? Utf8Length(p, text.size() - at) : 1;
    }
    return out;
}

// Converts text; every byte or character that cannot be converted becomes one "?".
std::string Convert(const std::string& text, const std::string& to, const std::string& from) {
    bool from_utf8 = from == "UTF-8";
    iconv_t cd = Converter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return AsciiOnly(text, from_utf8);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    while (in_left > 0) {
        char* o = buffer;
        size_t o_left = sizeof buffer;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // Invalid, unconvertible or cut-off input: one "?" for it, then carry on past it.
        size_t skip = from_utf8 ? Utf8Length(reinterpret_cast<unsigned char*>(in), in_left) : 1;
        out += '?';
        in += skip;
        in_left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // A character set with shift states ends in its initial state.
    char* o = buffer;
    size_t o_left = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &o, &o_left) != static_cast<size_t>(-1))
        out.append(buffer, static_cast<size_t>(o - buffer));
    return out;
}

// The terminal's character set. A plain "C" locale reports ASCII, which would turn every Turkish
// letter into "?", while the terminals of today read UTF-8: that case is taken as UTF-8.
const std::string& TerminalCodeset() {
    static const std::string codeset = [] {
        std::setlocale(LC_CTYPE, "");
        std::string name = nl_langinfo(CODESET);
        if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
            return std::string("UTF-8");
        return name;
    }();
    return codeset;
}

}  // namespace

std::string Cp857ToUtf8(const std::string& text) {
    return Convert(text, "UTF-8", "CP857");
}

std::string Utf8ToCp857(const std::string& text) {
    return Convert(text, "CP857", "UTF-8");
}

std::string Cp857ToTerminal(const std::string& text) {
    return Convert(text, TerminalCodeset(), "CP857");
}

std::string TerminalToCp857(const std::string& text) {
    return Convert(text, "CP857", TerminalCodeset());
}

std::string EscapeControls(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}
