// The profiles of the access library's encodings, built with Little CMS.
#include "icc_build.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// The module's Photo YCC transfer function, from nonlinear to linear.
constexpr double kGamma = 2.22222;
constexpr double kOffset = 0.0993;
constexpr double kKnee = 0.081;
constexpr double kSlope = 4.5;

// E' of the byte 255.
constexpr double kTopSignal = 255 / kReferenceWhite8;

double Linear(double signal) {
    return signal >= kKnee ? std::pow((signal + kOffset) / (1 + kOffset), kGamma) : signal / kSlope;
}

// The curve of the bytes, x = v / 255, as the IEC 61966-2.1 form of Little
// CMS (type 4: (a x + b) ^ g from x = d on, c x below), divided by `scale`.
cmsToneCurve* SignalCurve(double scale) {
    const double root = std::pow(scale, -1 / kGamma);
    const double params[5] = {kGamma, kTopSignal / (1 + kOffset) * root,
                              kOffset / (1 + kOffset) * root, kTopSignal / (kSlope * scale),
                              kKnee / kTopSignal};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

void Describe(cmsHPROFILE profile, const char* description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
}

// The colorants scaled so that the byte 255 gives `scale` times white.
void ScaleColorants(cmsHPROFILE profile, double scale) {
    for (cmsTagSignature tag :
         {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        cmsCIEXYZ xyz = *static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
        xyz.X *= scale;
        xyz.Y *= scale;
        xyz.Z *= scale;
        cmsWriteTag(profile, tag, &xyz);
    }
}

cmsHPROFILE RgbProfile() {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE bt709 = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const double top = Linear(kTopSignal);
    cmsToneCurve* curve = SignalCurve(top);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &bt709, curves);
    cmsFreeToneCurve(curve);
    if (profile != nullptr)
        ScaleColorants(profile, top);
    return profile;
}

// The gray curve, clipped at white: a gray profile has no colorants to
// carry light above white, and a curve's values above 1 are clipped by
// some colour engines and not by others. As a table, so that all agree.
cmsToneCurve* ClippedSignalCurve() {
    constexpr int kEntries = 1024;
    std::vector<cmsUInt16Number> table(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const double light = std::min(1.0, Linear(kTopSignal * i / (kEntries - 1)));
        table[i] = static_cast<cmsUInt16Number>(std::lround(light * 65535));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, kEntries, table.data());
}

cmsHPROFILE GrayProfile() {
    cmsToneCurve* curve = ClippedSignalCurve();
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profile;
}

// Little CMS stamps the time of making; a fixed date keeps the profile,
// and so every output, the same from run to run.
void FixCreationDate(std::vector<uint8_t>* bytes) {
    constexpr size_t kDateOffset = 24;
    const uint16_t date[6] = {2026, 1, 1, 0, 0, 0};
    if (bytes->size() < kDateOffset + sizeof date)
        return;
    for (int i = 0; i < 6; ++i) {
        (*bytes)[kDateOffset + 2 * i] = static_cast<uint8_t>(date[i] >> 8);
        (*bytes)[kDateOffset + 2 * i + 1] = static_cast<uint8_t>(date[i] & 0xFF);
    }
}

std::vector<uint8_t> Serialize(cmsHPROFILE profile, const char* description) {
    std::vector<uint8_t> bytes;
    if (profile == nullptr)
        return bytes;
    Describe(profile, description);
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
        FixCreationDate(&bytes);
    }
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace

std::vector<uint8_t> BuildProfile(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray:
            return Serialize(GrayProfile(), ProfileDescription(PixelKind::Gray));
        case PixelKind::Rgb:
            return Serialize(RgbProfile(), ProfileDescription(PixelKind::Rgb));
        default:
            return {};
    }
}

}  // namespace host
