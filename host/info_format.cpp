// qvhost info's two forms.
#include "info_format.h"

#include <cstdio>
#include <vector>

#include "cli.h"
#include "console.h"

namespace host {
namespace {

const char* LevelNameOf(int level) {
    return ResolutionName(static_cast<int16_t>(level));
}

std::string SizeText(const LevelSize& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

std::string LevelsText(const DiscFacts& facts) {
    std::string text;
    for (const LevelSize& size : LevelsOf(facts))
        text += (text.empty() ? "" : ", ") + std::string(LevelNameOf(size.level)) + " " +
                SizeText(size);
    return text.empty() ? "none" : text;
}

std::string OrientationText(const DiscFacts& facts) {
    if (facts.rotation == 0)
        return "upright as stored";
    const LevelSize stored = UprightSize(HighestLevel(facts), 0);
    return std::string("turned ") + TurnName(facts.rotation) + " to be upright (stored " +
           SizeText(stored) + ")";
}

std::string Joined(const std::string& a, const std::string& b, const char* between) {
    if (a.empty() || b.empty())
        return a + b;
    return a + between + b;
}

std::string Grouped(int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Lines of "  label  value"; empty values are left out. The values are
// safe on a terminal: header texts are cleaned (disc_facts.h).
class Lines {
public:
    void Add(const char* label, const std::string& value) {
        if (value.empty())
            return;
        char head[32];
        std::snprintf(head, sizeof head, "  %-16s ", label);
        text_ += head + value + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::string TimeLine(const std::optional<int64_t>& t) {
    return t ? TimeText(*t, "-", " ") + " UTC" : "";
}

std::string FirmwareText(const DiscFacts& f) {
    if (f.scannerFirmwareDate.empty())
        return f.scannerFirmware;
    return Joined(f.scannerFirmware, "(" + f.scannerFirmwareDate + ")", " ");
}

std::string SceneBalanceText(const DiscFacts& f) {
    if (!f.sceneBalance)
        return "none";
    return "revision " + std::to_string(f.sceneBalanceRevision) + ", command " +
           std::to_string(f.sceneBalanceCommand);
}

std::string FormatText(const DiscFacts& f) {
    std::string text = "version " + f.formatVersion + ", software release " + f.softwareRelease;
    if (!f.magnification.empty())
        text += ", magnification " + f.magnification;
    return text;
}

// ---- JSON ---------------------------------------------------------------------

// An object's members in the order added.
class JsonObject {
public:
    JsonObject& Raw(const char* key, const std::string& value) {
        body_ += (body_.empty() ? "" : ", ") + JsonString(key) + ": " + value;
        return *this;
    }
    // A text, null when empty.
    JsonObject& Text(const char* key, const std::string& value) {
        return Raw(key, value.empty() ? "null" : JsonString(value));
    }
    JsonObject& Number(const char* key, int64_t value) { return Raw(key, std::to_string(value)); }
    JsonObject& Number(const char* key, const std::optional<int>& value) {
        return Raw(key, value ? std::to_string(*value) : "null");
    }
    std::string str() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

std::string JsonTime(const std::optional<int64_t>& t) {
    return t ? JsonString(TimeText(*t, "-", "T") + "Z") : "null";
}

std::string JsonLevels(const DiscFacts& facts) {
    std::string out;
    for (const LevelSize& size : LevelsOf(facts)) {
        JsonObject level;
        level.Text("name", LevelNameOf(size.level))
            .Number("number", size.level)
            .Number("width", size.width)
            .Number("height", size.height);
        out += (out.empty() ? "" : ", ") + level.str();
    }
    return "[" + out + "]";
}

std::string JsonScanner(const DiscFacts& f) {
    JsonObject scanner;
    scanner.Text("vendor", f.scannerVendor)
        .Text("product", f.scannerProduct)
        .Text("firmware", f.scannerFirmware)
        .Text("firmware_date", f.scannerFirmwareDate)
        .Text("serial", f.scannerSerial)
        .Raw("pixel_size_um",
             f.pixelSizeHundredths ? PixelSizeText(*f.pixelSizeHundredths) : "null");
    return scanner.str();
}

std::string JsonSceneBalance(const DiscFacts& f) {
    if (!f.sceneBalance)
        return "null";
    JsonObject sba;
    sba.Number("revision", f.sceneBalanceRevision).Number("command", f.sceneBalanceCommand);
    return sba.str();
}

std::string JsonCopyright(const DiscFacts& f) {
    JsonObject copyright;
    copyright.Raw("restricted", f.copyrightStatus == 0x01 ? "true" : "false")
        .Text("file", f.copyrightFile)
        .Text("text", CopyrightText(f));
    return copyright.str();
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FactsAsText(const std::string& file, const DiscFacts& f) {
    Lines lines;
    lines.Add("levels", LevelsText(f));
    lines.Add("orientation", OrientationText(f));
    lines.Add("scanned", TimeLine(f.scanTime));
    lines.Add("modified", TimeLine(f.modificationTime));
    lines.Add("medium", MediumName(f.medium));
    lines.Add("product type", f.productType);
    lines.Add("scanner", Joined(f.scannerVendor, f.scannerProduct, " "));
    lines.Add("firmware", FirmwareText(f));
    lines.Add("serial number", f.scannerSerial);
    if (f.pixelSizeHundredths)
        lines.Add("pixel size", PixelSizeText(*f.pixelSizeHundredths) + " µm at BASE*16");
    lines.Add("workstation", f.workstation);
    lines.Add("photofinisher", f.photofinisher);
    if (f.filmTerm)
        lines.Add("film term", std::to_string(*f.filmTerm));
    lines.Add("scene balance", SceneBalanceText(f));
    const std::string copyright = CopyrightText(f);
    lines.Add("copyright", copyright.empty() ? "not specified" : copyright);
    lines.Add("format", FormatText(f));
    lines.Add("file size", Grouped(f.fileSize) + " bytes");
    return EscapeControls(file) + "\n" + lines.text();
}

std::string FactsAsJson(const std::string& file, const DiscFacts& f) {
    JsonObject o;
    o.Text("file", file)
        .Number("size", f.fileSize)
        .Raw("levels", JsonLevels(f))
        .Text("highest_level", HighestLevel(f) > 0 ? LevelNameOf(HighestLevel(f)) : "")
        .Number("rotation", f.rotation)
        .Text("turn", TurnName(f.rotation))
        .Raw("scan_time", JsonTime(f.scanTime))
        .Raw("modification_time", JsonTime(f.modificationTime))
        .Number("medium", f.medium)
        .Text("medium_name", MediumName(f.medium))
        .Text("product_type", f.productType)
        .Raw("scanner", JsonScanner(f))
        .Text("workstation", f.workstation)
        .Text("photofinisher", f.photofinisher)
        .Number("photofinisher_character_set", f.photofinisherCharSet)
        .Number("film_term", f.filmTerm)
        .Raw("scene_balance", JsonSceneBalance(f))
        .Raw("copyright", JsonCopyright(f))
        .Text("format_version", f.formatVersion)
        .Text("software_release", f.softwareRelease)
        .Text("magnification", f.magnification);
    return o.str();
}

std::string FailureAsJson(const std::string& file, const std::string& error) {
    JsonObject o;
    o.Text("file", file).Text("error", error);
    return o.str();
}

}  // namespace host
