/*
 * Chooses text colours by contrast: channels are linearised from sRGB, weighed into relative
 * luminance and compared as a ratio. Each chooser hands firstReadable an ordered list of
 * candidates and the background as seen after its tint, and drawnText sends each table entry to
 * one chooser, so views and the contrast table agree.
 */
#include "Design/BrandText.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace marlowick::BrandText {
namespace {

double linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    // The sRGB transfer curve: channel 0 gives 0 and 255 gives 1, with a straight segment near
    // black.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

HexColor roleColor(BrandColor role, Appearance appearance) { return parseHexColor(brandColorHex(role, appearance)); }

std::uint8_t mix(std::uint8_t over, std::uint8_t under, double opacity) {
    // Weighted per channel and rounded: mix(255, 0, 0.14) is lround(35.7), 36.
    return static_cast<std::uint8_t>(std::lround(over * opacity + under * (1.0 - opacity)));
}

// The first candidate that reads on `background`, else the one that reads best.
HexColor firstReadable(std::initializer_list<HexColor> candidates, const HexColor& background, TextSize size) {
    const HexColor* best = candidates.begin();
    for (const HexColor& candidate : candidates) {
        if (contrast(candidate, background) >= requiredContrast(size)) return candidate;
        // Strictly greater, so among equally poor candidates the earliest wins; when none passes,
        // the one with the most contrast is returned.
        if (contrast(candidate, background) > contrast(*best, background)) best = &candidate;
    }
    return *best;
}

}  // namespace

double relativeLuminance(const HexColor& color) {
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double contrast(const HexColor& first, const HexColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // The added 0.05 keeps the ratio finite: white on black gives 1.05 / 0.05 = 21, and a colour
    // on itself gives 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double requiredContrast(TextSize size) { return size == TextSize::large ? 3.0 : 4.5; }

HexColor backgroundColor(const TextBackground& background, Appearance appearance) {
    const HexColor base = roleColor(background.base, appearance);
    if (!background.tint) return base;
    const HexColor tint = roleColor(*background.tint, appearance);
    const double opacity = background.tintOpacity;
    return HexColor{mix(tint.red, base.red, opacity), mix(tint.green, base.green, opacity),
                    mix(tint.blue, base.blue, opacity), true};
}

HexColor textColor(BrandColor wanted, const TextBackground& background, Appearance appearance, TextSize size) {
    return firstReadable({roleColor(wanted, appearance), roleColor(BrandColor::text, appearance)},
                         backgroundColor(background, appearance), size);
}

HexColor hueKeepingTextColor(BrandColor wanted, const TextBackground& background, Appearance appearance,
                             TextSize size) {
    const HexColor own = roleColor(wanted, appearance);
    const HexColor body = roleColor(BrandColor::text, appearance);
    const auto toward = [&](double share) {
        return HexColor{mix(body.red, own.red, share), mix(body.green, own.green, share),
                        mix(body.blue, own.blue, share), true};
    };
    // toward(0.25) is a quarter body and three quarters own, so the list moves step by step from
    // the wanted hue to the body colour.
    return firstReadable({own, toward(0.25), toward(0.5), toward(0.75), body},
                         backgroundColor(background, appearance), size);
}

HexColor fillTextColor(BrandColor fill, Appearance appearance, TextSize size) {
    const HexColor white{0xFF, 0xFF, 0xFF, true};
    // The fallback is the dark appearance's backdrop colour whichever appearance is asked for.
    return firstReadable({white, roleColor(BrandColor::bg, Appearance::dark)}, roleColor(fill, appearance), size);
}

HexColor drawnText(const BrandTextPair& pair, Appearance appearance) {
    // Without text, the base is taken as a solid fill; any tint is not used.
    if (!pair.text) return fillTextColor(pair.background.base, appearance, pair.size);
    if (pair.keepsHue) return hueKeepingTextColor(*pair.text, pair.background, appearance, pair.size);
    return textColor(*pair.text, pair.background, appearance, pair.size);
}

}  // namespace marlowick::BrandText
