/*
 * Makes mottled paper images and adds grain to images that already exist. createPaperTexture first
 * sets a tone for every pixel, mixed from two colours by distance from the centre and varied by
 * three noise fields, then strokes short fibres over it; both steps work on the same image, so the
 * tone must come first or it would wipe out the fibres. addGrain is a separate step for the caller
 * to apply. Offsets from the given seed keep the noise fields and the fibres from sharing one
 * sequence.
 */
#include "PaperTexture.h"

#include "ValueNoise.h"

namespace corvane::picture
{
namespace
{
uint8_t clampToByte (float value)
{
    // Limits before the cast, which would otherwise wrap: 258 would turn into 2, a dark speck in a
    // bright area.
    return (uint8_t) juce::jlimit (0, 255, juce::roundToInt (value));
}

// Lightness moves red most and blue least, so lighter spots also look warmer; warmth moves red and
// blue in opposite directions. With lightness 10 and warmth 2, red gains 13.5, green 10 and blue
// 6.
juce::Colour shifted (juce::Colour colour, float warmth, float lightness)
{
    return juce::Colour (clampToByte ((float) colour.getRed() + lightness * 1.15f + warmth),
                         clampToByte ((float) colour.getGreen() + lightness),
                         clampToByte ((float) colour.getBlue() + lightness * 0.8f - warmth));
}

void paintTone (juce::Image& image, juce::Colour lightTone, juce::Colour darkTone, uint32_t seed)
{
    const ValueNoise clouds (seed), blotches (seed + 1), tint (seed + 2);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto width = (float) image.getWidth();
    const auto height = (float) image.getHeight();

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto fx = (float) x, fy = (float) y;
            const auto dx = (fx / width - 0.5f) * 2.0f, dy = (fy / height - 0.5f) * 2.0f;
            // Dividing by the root of 2 makes the distance 1 in a corner whatever the aspect
            // ratio. The middle of an edge gives 0.71, which the power of 1.6 lowers to 0.57, so
            // the light tone reaches further out.
            const auto distance = juce::jmin (1.0f, std::sqrt (dx * dx + dy * dy) / std::sqrt (2.0f));
            const auto base = lightTone.interpolatedWith (darkTone, std::pow (distance, 1.6f));

            const auto lightness = 9.0f * clouds.fractal (fx / 150.0f, fy / 150.0f, 4)
                                 + 3.5f * blotches.fractal (fx / 18.0f, fy / 18.0f, 2);
            const auto warmth = 3.0f * tint.fractal (fx / 260.0f, fy / 260.0f, 2);

            pixels.setPixelColour (x, y, shifted (base, warmth, lightness));
        }
    }
}

void paintFibres (juce::Image& image, uint32_t seed)
{
    juce::Graphics g (image);
    juce::Random random ((juce::int64) seed);
    const auto area = image.getBounds().toFloat();
    // One fibre for every 900 pixels, so the density stays the same at any size: 1449 by 1086
    // gives 1748.
    const auto count = image.getWidth() * image.getHeight() / 900;

    for (int i = 0; i < count; ++i)
    {
        const juce::Point<float> start { area.getWidth() * random.nextFloat(), area.getHeight() * random.nextFloat() };
        const auto angle = juce::MathConstants<float>::twoPi * random.nextFloat();
        const auto length = 4.0f + 12.0f * random.nextFloat();
        const auto end = start.getPointOnCircumference (length, angle);
        const auto bend = start.getPointOnCircumference (length * 0.5f, angle + 1.2f * (random.nextFloat() - 0.5f));

        juce::Path fibre;
        fibre.startNewSubPath (start);
        fibre.quadraticTo (bend, end);

        const auto light = random.nextFloat() < 0.6f;
        // Both branches draw one random number, so the choice of tone does not shift the sequence
        // for later fibres.
        const auto alpha = light ? 0.04f + 0.08f * random.nextFloat() : 0.03f + 0.05f * random.nextFloat();
        g.setColour (juce::Colour (light ? 0xfff6e8c6 : 0xff3e2718).withAlpha (alpha));
        g.strokePath (fibre, juce::PathStrokeType (0.5f + 0.7f * random.nextFloat(), juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }
}
} // namespace

juce::Image createPaperTexture (int width, int height, juce::Colour lightTone, juce::Colour darkTone, uint32_t seed)
{
    // The image is not cleared on creation because paintTone writes every pixel.
    juce::Image paper (juce::Image::RGB, width, height, false);
    paintTone (paper, lightTone, darkTone, seed);
    paintFibres (paper, seed + 3);
    return paper;
}

void addGrain (juce::Image& image, float strength, uint32_t seed)
{
    juce::Random random ((juce::int64) seed);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The sum of two draws less 1 lies between -1 and 1 and is most often near 0, so
            // strong specks are rare.
            const auto grain = strength * (random.nextFloat() + random.nextFloat() - 1.0f);
            pixels.setPixelColour (x, y, shifted (pixels.getPixelColour (x, y), 0.0f, grain));
        }
    }
}
} // namespace corvane::picture
