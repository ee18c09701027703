// The text-mode dialogue before graphics: welcome screen, delay calibration, session name.
#include "shell/dialogue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "build_config.h"
#include "common/clock.h"
#include "platform/charset.h"
#include "platform/console.h"

namespace {

constexpr std::size_t SessionNameMax = 12;
// Seconds the calibration loop takes on the machine whose delays are the nominal ones.
constexpr double NominalLoopSeconds = 14.5;
constexpr uint32_t CalibrationLoops = 1000000;
// The clock counts tenths: a loop that took less than one measured nothing.
constexpr double ClockStepSeconds = 0.1;
constexpr double SecondsPerDay = 86400.0;

void Line(const std::string& text) {
    WriteText(text);
    WriteLine();
}

// A credit line: fixed prefix, the build's text (UTF-8), fixed suffix.
void CreditLine(const char* prefix, const char* setting, const char* suffix) {
    WriteText(prefix);
    WriteText(Utf8ToCp857(setting));
    Line(suffix);
}

}  // namespace

std::string FactorText(double factor) {
    const double magnitude = std::fabs(factor);
    char sci[32];
    std::snprintf(sci, sizeof sci, "%.10e", magnitude);
    const int exponent = std::isfinite(magnitude) ? std::atoi(sci + 13) : -1;
    if (exponent < 0) {
        // Below 1 the 11 decimals hold no more than 11 significant digits already.
        char text[32];
        std::snprintf(text, sizeof text, "%13.11f", factor);
        return text;
    }
    // The 11 significant digits of d.dddddddddde+XX, the point placed after digit exponent+1;
    // digit positions beyond them print as 0.
    const std::string digits = std::string(1, sci[0]) + std::string(sci + 2, 10);
    std::string number = factor < 0 ? "-" : "";
    for (int i = 0; i <= exponent; ++i) number += i < 11 ? digits[i] : '0';
    number += '.';
    for (int i = exponent + 1; i <= exponent + 11; ++i) number += i < 11 ? digits[i] : '0';
    if (number.size() < 13) number.insert(0, 13 - number.size(), ' ');
    return number;
}

void ShowBanner() {
    ClearScreen();
    SetTextColor(15);
    Line("                                  YOLKUMAN v1.0 ");
    WriteLine();
    // "                             :)    HOŞGELDİNİZ    :)"
    Line("                             :)    HO\x9eGELD\x98N\x98Z    :)");
    WriteLine();
    WriteLine();
    CreditLine(" ", YOLK_CREDIT_INSTITUTION, "");
    CreditLine(" ", YOLK_CREDIT_DEPARTMENT, " 2001 ");
    CreditLine(" PROGRAMCI ", YOLK_CREDIT_PROGRAMMER, "");
    CreditLine(" E-Mail : ", YOLK_CREDIT_EMAIL, "");
    CreditLine(" Web    : ", YOLK_CREDIT_WEB, "");
    WriteLine();
    SetTextColor(7);
}

void AskTimeFactor() {
    TimeFactor = 1.0;
    // "  Zaman Faktörünün Hesaplanmasını İstiyor musunuz ? [E/H] :"
    WriteText("  Zaman Fakt\x94r\x81n\x81n Hesaplanmas\x8dn\x8d \x98stiyor musunuz ? [E/H] :");
    char answer = ReadChar();
    if (answer >= 'a' && answer <= 'z') answer = static_cast<char>(answer - 'a' + 'A');
    if (answer != 'E') {
        // "  Zaman faktörü [ 1 ] olarak seçildi."
        Line("  Zaman fakt\x94r\x81 [ 1 ] olarak se\x87ildi.");
        return;
    }
    // "  Zaman faktörü hesaplanıyor.  Lütfen bekleyin . . ."
    Line("  Zaman fakt\x94r\x81 hesaplan\x8dyor.  L\x81tfen bekleyin . . .");
    const double t0 = NowSeconds();
    const int row = CursorRow();
    for (uint32_t i = 1; i <= CalibrationLoops; ++i) MoveCursor(1, 2);
    const double t1 = NowSeconds();
    double loop_seconds = t1 - t0;
    // Across midnight the clock starts again from 0.
    if (loop_seconds < 0) loop_seconds += SecondsPerDay;
    // Back over the "hesaplanıyor" line; its tail stays visible after the number.
    MoveCursor(1, row - 1);
    // Faster than the clock can see, the formula would give 0 and every dead time would vanish:
    // no calibration at all, so the factor stays 1.0, as when none is asked for.
    if (loop_seconds < ClockStepSeconds / 2) {
        // "  Süre ölçülemeyecek kadar kısa: Zaman faktörü [ 1 ] olarak seçildi."
        WriteText(
            "  S\x81re \x94l\x87\x81lemeyecek kadar k\x8ds\x8d"
            "a: Zaman fakt\x94r\x81 [ 1 ] olarak "
            "se\x87ildi.");
        WriteLine();
        MoveCursor(1, row);
        return;
    }
    TimeFactor = loop_seconds / NominalLoopSeconds;
    // "  Hesaplandı. Zaman çarpanı :"
    WriteText(
        "  Hesapland\x8d. Zaman \x87"
        "arpan\x8d :");
    WriteText(FactorText(TimeFactor));
    WriteLine();
    MoveCursor(1, row);
}

void AskSessionName() {
    // "  Oturum Adı Belirtmek İstiyor musunuz ? (Iptal=Enter) :"
    WriteText("  Oturum Ad\x8d Belirtmek \x98stiyor musunuz ? (Iptal=Enter) :");
    SessionName = ReadLine(SessionNameMax).substr(0, SessionNameMax);
    if (SessionName.empty()) {
        const std::string first = DateTimeStamp();
        const std::string second = DateTimeStamp();
        SessionName = first.substr(0, 8) + "." + second.substr(8, 3);
    }
}
