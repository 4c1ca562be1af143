// The writer's header fields by name, from text.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "pcdlib/pcd_writer.h"

namespace pcdw {
namespace {

// A whole number from 0 to `high`.
bool ParseNumber(const std::string& text, long long high, long long* out) {
    // strtoll would skip leading blanks and take a sign, so the first character must be a digit: "
    // 5", "+5" and "-1" are refused, as is empty text. The cast keeps isdigit defined for bytes
    // above 127.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but leaves it alone on success, so an old value would look
    // like a failure here.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // Text left after the digits ("12x") is refused too, and *out keeps its old value on each
    // refusal.
    if (errno != 0 || *end != '\0' || n > high)
        return false;
    *out = n;
    return true;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long DaysFromCivil(long y, long m, long d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year. 2000-03-01 gives era 5 and zero for yoe, doy and doe, so 5 *
    // 146097 - 719468 = 11017 days.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the year counted from 1 March. The months from March repeat a pattern of 153 days in
    // five months, so the integer division gives the starts 0, 31, 61, 92 and so on.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

bool ParseTime(const std::string& text, uint32_t* out) {
    long long seconds = 0;
    // Plain seconds are tried first. A date fails this test at its first '-', so the two forms
    // cannot be confused.
    if (ParseNumber(text, 0xFFFFFFFFLL, &seconds)) {
        *out = static_cast<uint32_t>(seconds);
        return true;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The trailing %c catches anything after the seconds: sscanf then returns 7, not 6, so
    // "...:00Z" is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
            6 ||
        y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    // 86400LL makes the sum 64 bits wide even where long has 32. 1970-01-02T00:00:01 gives 1 *
    // 86400 + 1 = 86401.
    const long long t = DaysFromCivil(y, mo, d) * 86400LL + h * 3600 + mi * 60 + s;
    if (t >= 0xFFFFFFFFLL)
        return false;
    *out = static_cast<uint32_t>(t);
    return true;
}

// "11.75" -> 1175; at most two decimals, below 100 micrometres.
bool ParsePixelSize(const std::string& text, int* hundredths) {
    // Without a dot, npos makes substr(0, dot) the whole text and the decimals stay empty. "11."
    // passes as 1100, while ".5" fails for want of units.
    const size_t dot = text.find('.');
    long long units = 0, fraction = 0;
    const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
    // The length is tested apart from the value, since "005" would pass as the number 5. A single
    // decimal counts tenths, so "11.7" gives 1170 but "11.07" gives 1107.
    if (!ParseNumber(text.substr(0, dot), 99, &units) || decimals.size() > 2 ||
        (!decimals.empty() && !ParseNumber(decimals, 99, &fraction)))
        return false;
    *hundredths = static_cast<int>(units * 100 + (decimals.size() == 1 ? fraction * 10 : fraction));
    return true;
}

// Two digits make one byte, so "0aFF" gives 10 and 255; empty text gives no bytes and succeeds.
// After a bad digit, *bytes holds the pairs read before it.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
    if (text.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        // Both digits are tested first because strtoul would take a blank or sign, or stop early,
        // without reporting it.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        bytes->push_back(
            static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

// The pointer to member lets one loop in SetHeaderField serve every text option; a new one needs
// just a row in kTexts.
struct TextField {
    const char* name;
    std::string WriterOptions::*field;
};

constexpr TextField kTexts[] = {
    {"product-type", &WriterOptions::productType},
    {"scanner-vendor", &WriterOptions::scannerVendor},
    {"scanner-product", &WriterOptions::scannerProduct},
    {"scanner-firmware", &WriterOptions::scannerFirmware},
    {"firmware-date", &WriterOptions::scannerFirmwareDate},
    {"scanner-serial", &WriterOptions::scannerSerial},
    {"workstation", &WriterOptions::workstation},
    {"photofinisher", &WriterOptions::photofinisher},
};

// `high` is the largest value accepted and must fit an int, since SetHeaderField casts the parsed
// number to one.
struct NumberField {
    const char* name;
    int WriterOptions::*field;
    long long high;
    bool sceneBalance;  // setting it writes the scene-balance data
};

constexpr NumberField kNumbers[] = {
    {"medium", &WriterOptions::medium, 255, false},
    {"charset", &WriterOptions::photofinisherCharSet, 255, false},
    {"film-term", &WriterOptions::filmTerm, 65535, false},
    {"sba-revision", &WriterOptions::sceneBalanceRevision, 65535, true},
    {"sba-command", &WriterOptions::sceneBalanceCommand, 255, true},
};

// Returns false in each case, so that callers can report and fail in one statement.
bool Refuse(const std::string& name, const std::string& value, const char* want,
            std::string* error) {
    *error = "--" + name + " takes " + want + ", not '" + value + "'";
    return false;
}

// The fields that are no plain text or number; false when `name` is none
// of them, with *handled false.
bool SetSpecialField(WriterOptions* o, const std::string& name, const std::string& value,
                     bool* handled, std::string* error) {
    *handled = true;
    if (name == "scan-time" || name == "modified") {
        if (!ParseTime(value, name == "scan-time" ? &o->scanTime : &o->modificationTime))
            return Refuse(name, value, "Unix seconds or YYYY-MM-DDTHH:MM:SS (UTC)", error);
    } else if (name == "pixel-size") {
        if (!ParsePixelSize(value, &o->pixelSizeHundredths))
            return Refuse(name, value, "micrometres below 100 with at most two decimals", error);
    } else if (name == "sba-data") {
        // The bytes go straight into the options, so a refused value may already have replaced the
        // earlier data. The limit of 94 bytes is 188 digits.
        if (!ParseHex(value, &o->sceneBalanceData) || o->sceneBalanceData.size() > 94)
            return Refuse(name, value, "at most 94 bytes in hexadecimal", error);
        o->sceneBalance = true;
    } else {
        *handled = false;
    }
    // A name that is not special also arrives here with true; the caller tells it apart by
    // *handled.
    return true;
}

}  // namespace

// Looks the name up among the texts, then the numbers, then the special fields, and stops at the
// first match. On false, *error holds the message.
bool SetHeaderField(WriterOptions* options, const std::string& name, const std::string& value,
                    std::string* error) {
    for (const TextField& t : kTexts)
        if (name == t.name) {
            options->*t.field = value;
            return true;
        }
    for (const NumberField& n : kNumbers)
        if (name == n.name) {
            long long number = 0;
            if (!ParseNumber(value, n.high, &number))
                return Refuse(name, value, ("a number from 0 to " + std::to_string(n.high)).c_str(),
                              error);
            options->*n.field = static_cast<int>(number);
            // The flag is only ever raised here: setting "medium" after "sba-command" leaves it
            // on.
            options->sceneBalance = options->sceneBalance || n.sceneBalance;
            return true;
        }
    bool handled = false;
    const bool ok = SetSpecialField(options, name, value, &handled, error);
    // A refused value has *handled true, so the message from Refuse is not overwritten.
    if (!handled)
        *error = "unknown header field '" + name + "'";
    return ok && handled;
}

}  // namespace pcdw
