/*
 * Paints one picture from back to front: a torn paper sheet over a board, faint rays and wind on
 * the sheet, then stem, cloud, badge and ornaments, and grain over the whole. The paint functions
 * share one Canvas, which takes shapes in editor pixels and scales them to picture pixels; their
 * order matters because later layers cover parts of earlier ones. tearSheetEdge supplies the
 * outline that shapes the sheet and also clips the rays and wind. Random details start from
 * offsets of one fixed seed, so each run begins with the same numbers.
 */
#include "PictureArtwork.h"

#include "PaperTexture.h"
#include "ValueNoise.h"
#include "Wordmark.h"

namespace corvane::picture
{
namespace
{
constexpr float editorWidth = 507.0f;
constexpr float editorHeight = 380.0f;
// One factor serves both axes because 1449 / 507 and 1086 / 380 are both about 2.858. Changing the
// proportions of one size alone would make line widths and blurs disagree with the shapes.
constexpr float unit = (float) pictureWidth / editorWidth; // picture pixels per editor pixel
constexpr uint32_t seed = 0x0c0a7a11u;

const auto editorToPicture = juce::AffineTransform::scale ((float) pictureWidth / editorWidth,
                                                           (float) pictureHeight / editorHeight);

namespace palette
{
const juce::Colour board { 0xff2a1f17 };
const juce::Colour paperLight { 0xffbb8e5c };
const juce::Colour paperDark { 0xff86613b };
const juce::Colour tornFibre { 0xffe8d9b6 };
const juce::Colour cream { 0xfff5e9cb };
const juce::Colour creamShade { 0xffd7bd8c };
const juce::Colour ink { 0xff5b3529 };
const juce::Colour enamelTop { 0xff4a382b };
const juce::Colour enamelBottom { 0xff2c2018 };
const juce::Colour brass { 0xffb58a4f };
const juce::Colour ivory { 0xffead5a8 };
const juce::Colour teal { 0xff24a8aa };
} // namespace palette

// Layout, in editor pixels.
const juce::Point<float> cloudCentre { 253.5f, 180.0f };
const juce::Rectangle<float> badge { 152.0f, 50.0f, 203.0f, 52.0f };
const juce::Point<float> wordmarkCentre { 253.5f, 74.0f };
// Comes to 253.44, almost on the centre line at 253.5.
constexpr float detuneScaleX = 216.0f + 0.52f * 72.0f; // where the detune slider's thumb travels

struct Circle
{
    float x, y, radius;
};

// Mirrored about x = 253.5: the x values of each pair add up to 507. paintCloud uses the same
// circles to place its highlights.
const Circle cloudBumps[] = {
    { 120.0f, 197.0f, 36.0f }, { 170.0f, 174.0f, 43.0f }, { 212.0f, 190.0f, 32.0f }, { 253.5f, 168.0f, 49.0f },
    { 295.0f, 190.0f, 32.0f }, { 337.0f, 174.0f, 43.0f }, { 387.0f, 197.0f, 36.0f },
};

// These reach down to 233 or 234, below the cloud body's edge at 226, which gives the underside
// its scallops.
const Circle cloudUnderside[] = {
    { 140.0f, 219.0f, 14.0f }, { 166.0f, 221.0f, 13.0f }, { 192.0f, 222.0f, 12.0f }, { 222.0f, 222.0f, 12.0f },
    { 253.5f, 222.0f, 12.0f }, { 285.0f, 222.0f, 12.0f }, { 315.0f, 222.0f, 12.0f }, { 341.0f, 221.0f, 13.0f },
    { 367.0f, 219.0f, 14.0f },
};

void addCircle (juce::Path& path, const Circle& circle, float grow)
{
    const auto radius = circle.radius + grow;
    path.addEllipse (circle.x - radius, circle.y - radius, 2.0f * radius, 2.0f * radius);
}

/** The cloud, grown outwards by the given amount (for its outline). */
juce::Path cloudShape (float grow)
{
    // The parts overlap and merge into one silhouette through Path's default non-zero winding;
    // with even-odd filling the overlaps would become holes.
    juce::Path cloud;

    for (const auto& bump : cloudBumps)
        addCircle (cloud, bump, grow);

    // The corner radius is half the height of 46, so the ends are half circles. Both grow
    // together, which keeps them so.
    cloud.addRoundedRectangle (juce::Rectangle<float> (108.0f, 180.0f, 291.0f, 46.0f).expanded (grow), 23.0f + grow);

    for (const auto& puff : cloudUnderside)
        addCircle (cloud, puff, grow);

    return cloud;
}

/** The stem under the cloud, a little wider at its foot; its top is hidden by the cloud. */
juce::Path stemShape (float grow)
{
    // The top stays at 214 whatever the growth, since the cloud body covers it down to 226.
    const auto top = 214.0f, bottom = 367.0f + grow;
    const auto topLeft = 222.5f - grow, topRight = 281.5f + grow;
    const auto footLeft = 215.0f - grow, footRight = 289.0f + grow;
    const auto corner = 6.0f;

    juce::Path stem;
    stem.startNewSubPath (topLeft, top);
    stem.lineTo (topRight, top);
    stem.lineTo (footRight, bottom - corner);
    stem.quadraticTo (footRight, bottom, footRight - corner, bottom);
    stem.lineTo (footLeft + corner, bottom);
    stem.quadraticTo (footLeft, bottom, footLeft, bottom - corner);
    stem.closeSubPath();
    return stem;
}

juce::Path sparkle (juce::Point<float> centre, float size)
{
    juce::Path star;
    // The control points sit close to the centre, which pulls the four sides inwards between the
    // tips. At size 4 they are 0.88 from the centre on each axis.
    const auto waist = size * 0.22f;
    star.startNewSubPath (centre.x, centre.y - size);
    star.quadraticTo (centre.x + waist, centre.y - waist, centre.x + size, centre.y);
    star.quadraticTo (centre.x + waist, centre.y + waist, centre.x, centre.y + size);
    star.quadraticTo (centre.x - waist, centre.y + waist, centre.x - size, centre.y);
    star.quadraticTo (centre.x - waist, centre.y - waist, centre.x, centre.y - size);
    star.closeSubPath();
    return star;
}

/** A breath of wind: a gentle wave that ends in an inward curl. */
juce::Path windSwirl (juce::Point<float> start, float length, float curl)
{
    juce::Path swirl;
    const auto end = start.translated (length, 0.0f);
    swirl.startNewSubPath (start);
    swirl.cubicTo (start.translated (length * 0.35f, -5.0f), start.translated (length * 0.65f, 5.0f), end);

    // The curl's centre lies straight above the wave's end, so an angle of pi, which points down
    // in JUCE, starts the curl where the wave stops.
    const juce::Point<float> centre { end.x, end.y - curl };

    for (int step = 1; step <= 40; ++step)
    {
        const auto t = (float) step / 40.0f;
        // Runs from pi to -0.7 pi, about 306 degrees, leaving to the right as the wave does.
        // Meanwhile the radius shrinks to 0.45 of curl, so the line winds inside itself instead of
        // closing a circle.
        const auto angle = juce::MathConstants<float>::pi * (1.0f - 1.7f * t);
        const auto radius = curl * (1.0f - 0.55f * t);
        swirl.lineTo (centre.getPointOnCircumference (radius, angle));
    }

    return swirl;
}

// Made by tearSheetEdge in editor pixels. The two paths are closed and gain their points in pairs,
// and each hair starts on a point of fibres.
struct TornEdge
{
    juce::Path surface;        // where the paper's top layer ends
    juce::Path fibres;         // the torn band of paper core around it
    std::vector<juce::Line<float>> hairs;
};

/** The point the given distance inside the frame, kept that far from the other edges too, so
    that the outline turns each corner without looping. */
juce::Point<float> insetPoint (juce::Point<float> onFrame, juce::Point<float> inward, float inset)
{
    // At the corner, the frame point (0, 0) with inward (0, 1) and inset 3 gives (0, 3), which the
    // limits move to (3, 3).
    const auto point = onFrame + inward * inset;
    return { juce::jlimit (inset, editorWidth - inset, point.x), juce::jlimit (inset, editorHeight - inset, point.y) };
}

/** Walks around the sheet and tears it: the top layer ends a few pixels inside the sheet's
    edge, and a ragged band of lighter core fibres shows between it and the board. */
TornEdge tearSheetEdge()
{
    const ValueNoise noise (seed + 10);
    juce::Random random ((juce::int64) seed + 11);
    const auto w = editorWidth, h = editorHeight, perimeter = 2.0f * (w + h);

    TornEdge edge;
    bool first = true;

    // Steps of 0.6 along a perimeter of 1774 give about 2957 points, close enough together to show
    // the finest noise below.
    for (float t = 0.0f; t < perimeter; t += 0.6f)
    {
        juce::Point<float> onFrame, inward;

        // Goes clockwise from the top left corner, with inward pointing into the sheet. For
        // example, t = 600 is past the top edge of 507, so it lies on the right edge at y = 93.
        if (t < w)                  { onFrame = { t, 0.0f };                  inward = { 0.0f, 1.0f }; }
        else if (t < w + h)         { onFrame = { w, t - w };                 inward = { -1.0f, 0.0f }; }
        else if (t < 2.0f * w + h)  { onFrame = { w - (t - w - h), h };       inward = { 0.0f, -1.0f }; }
        else                        { onFrame = { 0.0f, h - (t - 2.0f * w - h) }; inward = { 1.0f, 0.0f }; }

        // Slow noise has the largest weight and makes the long waves of the tear; the faster terms
        // and the random draw roughen it. The differing second coordinates read the one noise
        // field in separate places.
        const auto surfaceInset = 3.4f + 1.5f * noise.at (t * 0.045f, 0.5f) + 0.7f * noise.at (t * 0.4f, 7.5f)
                                + 0.4f * noise.at (t * 1.4f, 4.5f) + 0.3f * (random.nextFloat() - 0.5f);
        // The lower limit of 0.3 keeps the fibre outline nearer the frame than the surface, so the
        // pale band does not vanish where the noise dips.
        const auto bandWidth = juce::jmax (0.3f, 0.5f + 0.5f * (1.0f + noise.at (t * 0.09f, 3.1f))
                                                     + 0.45f * noise.at (t * 0.7f, 9.3f) + 0.2f * random.nextFloat());
        const auto surfacePoint = insetPoint (onFrame, inward, surfaceInset);
        const auto fibrePoint = insetPoint (onFrame, inward, surfaceInset - bandWidth);

        if (first)
        {
            edge.surface.startNewSubPath (surfacePoint);
            edge.fibres.startNewSubPath (fibrePoint);
            first = false;
        }
        else
        {
            edge.surface.lineTo (surfacePoint);
            edge.fibres.lineTo (fibrePoint);
        }

        if (random.nextFloat() < 0.35f)
        {
            const auto outward = -inward;
            // Turns the outward direction into JUCE's angle, which is 0 at the top and grows
            // clockwise: on the top edge, (0, -1) gives 0. The random term tilts the hair by up to
            // 0.6 radians either way.
            const auto angle = std::atan2 (outward.x, -outward.y) + 1.2f * (random.nextFloat() - 0.5f);
            edge.hairs.emplace_back (fibrePoint, fibrePoint.getPointOnCircumference (0.2f + 0.7f * random.nextFloat(), angle));
        }
    }

    edge.surface.closeSubPath();
    edge.fibres.closeSubPath();
    return edge;
}

/** Paints into the picture in picture pixels, taking shapes and sizes in editor pixels. */
class Canvas
{
public:
    explicit Canvas (juce::Image& target) : g (target) {}

    void draw (const juce::Image& layer)
    {
        // Images are drawn with the opacity left by the last colour or fill, so without this reset
        // a layer could come out faded.
        g.setOpacity (1.0f);
        g.drawImageAt (layer, 0, 0);
    }

    void fill (const juce::Path& shape, const juce::FillType& fill)
    {
        // The transform given to fillPath moves only the path, so a gradient laid out in editor
        // pixels has to be scaled separately to stay in line with its shape.
        g.setFillType (fill.transformed (editorToPicture));
        g.fillPath (shape, editorToPicture);
    }

    void stroke (const juce::Path& shape, juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.strokePath (shape, strokeOf (thickness), editorToPicture);
    }

    void line (juce::Line<float> segment, juce::Colour colour, float thickness)
    {
        juce::Path path;
        path.startNewSubPath (segment.getStart());
        path.lineTo (segment.getEnd());
        stroke (path, colour, thickness);
    }

    /** A soft shadow of the shape, blurred over about radius pixels. */
    void shadow (const juce::Path& shape, juce::Colour colour, float radius, juce::Point<float> offset)
    {
        // The blur and offset are rounded to whole picture pixels: a radius of 2.5 becomes 7, and
        // an offset of (0.4, 1.0) becomes (1, 3).
        juce::DropShadow (colour, juce::roundToInt (radius * unit), (offset * unit).roundToInt())
            .drawForPath (g, inPicture (shape));
    }

    /** A soft shadow cast inside the shape by its own rim. */
    void innerShadow (const juce::Path& shape, juce::Colour colour, float radius, juce::Point<float> offset)
    {
        const auto outline = inPicture (shape);
        // The margin gives the mask a solid surround for the blur to draw on; without it the
        // shadow would thin out at the shape's outermost points. A radius of 6 gives 51 picture
        // pixels.
        const auto area = outline.getBounds().getSmallestIntegerContainer().expanded (juce::roundToInt (3.0f * radius * unit));
        // What casts the shadow is everything around the shape, so the blur spills inwards over
        // the rim.
        const auto outside = maskOutside (outline, area);

        const juce::Graphics::ScopedSaveState state (g);
        // The clip must be set before the origin moves, because the outline is in picture
        // coordinates while the mask counts from its own corner.
        g.reduceClipRegion (outline);
        g.setOrigin (area.getPosition());
        juce::DropShadow (colour, juce::roundToInt (radius * unit), (offset * unit).roundToInt()).drawForImage (g, outside);
    }

    /** Runs the painting with the canvas clipped to the shape. */
    template <typename Painting>
    void clippedTo (const juce::Path& shape, Painting&& paint)
    {
        // Restores the former clip on leaving, so the painting may call the other Canvas methods
        // without affecting what is drawn later.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (inPicture (shape));
        paint();
    }

private:
    static juce::PathStrokeType strokeOf (float thickness)
    {
        // The path's transform does not widen the stroke, so the thickness is scaled here.
        return { thickness * unit, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    /** A mask of the given area, opaque everywhere but inside the outline. */
    static juce::Image maskOutside (const juce::Path& outline, juce::Rectangle<int> area)
    {
        juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);

        {
            // The inner block ends this Graphics before the pixels are read, so the drawing is
            // complete by then.
            juce::Graphics inside (mask);
            inside.setColour (juce::Colours::white);
            inside.fillPath (outline, juce::AffineTransform::translation (area.getPosition().toFloat() * -1.0f));
        }

        const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readWrite);

        // Inverting the values keeps the smoothed edge: a rim pixel covered to 200 becomes 55.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                *pixels.getPixelPointer (x, y) = (uint8_t) (255 - *pixels.getPixelPointer (x, y));

        return mask;
    }

    static juce::Path inPicture (const juce::Path& shape)
    {
        auto transformed = shape;
        transformed.applyTransform (editorToPicture);
        return transformed;
    }

    juce::Graphics g;
};

juce::FillType radialGlow (juce::Point<float> centre, float radius, juce::Colour colour)
{
    // Fades to the same colour at zero alpha, so the glow does not shift in hue towards its edge.
    // The second point only sets the radius, and nothing is painted beyond it.
    return juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true);
}

void paintTornSheet (Canvas& canvas, const TornEdge& edge)
{
    // A texture the size of the picture forms the board, and everything after it lies on top.
    canvas.draw (createPaperTexture (pictureWidth, pictureHeight, juce::Colour (0xff33271d), palette::board, seed + 20));
    canvas.shadow (edge.fibres, juce::Colour (0xd0000000), 2.5f, { 0.4f, 1.0f });
    canvas.fill (edge.fibres, palette::tornFibre);

    for (const auto& hair : edge.hairs)
        canvas.line (hair, palette::tornFibre.withAlpha (0.55f), 0.25f);

    // Falls on the fibre band, so it has to come after the fibres and before the paper, which
    // hides the part under the sheet.
    canvas.shadow (edge.surface, juce::Colour (0x60000000), 1.0f, { 0.0f, 0.3f });
    canvas.clippedTo (edge.surface, [&]
    {
        canvas.draw (createPaperTexture (pictureWidth, pictureHeight, palette::paperLight, palette::paperDark, seed));
    });
    // Darkens the sheet's rim, so it must follow the paper.
    canvas.innerShadow (edge.surface, juce::Colour (0x80301c0e), 6.0f, {});
}

void paintSunburst (Canvas& canvas)
{
    juce::Path rays;
    constexpr int numRays = 28;
    const auto wedge = juce::MathConstants<float>::twoPi / (float) numRays;

    // Skipping every second wedge leaves 14 rays of about 12.9 degrees with equal gaps between
    // them.
    for (int i = 0; i < numRays; i += 2)
    {
        const auto from = wedge * (float) i, to = from + wedge;
        rays.startNewSubPath (cloudCentre);
        // The farthest corner is about 323 from the centre, so the rays' outer ends fall outside
        // the picture.
        rays.lineTo (cloudCentre.getPointOnCircumference (400.0f, from));
        rays.lineTo (cloudCentre.getPointOnCircumference (400.0f, to));
        rays.closeSubPath();
    }

    canvas.fill (rays, radialGlow (cloudCentre, 250.0f, juce::Colour (0xfff1cf8e).withAlpha (0.12f)));
    juce::Path everywhere;
    everywhere.addRectangle (0.0f, 0.0f, editorWidth, editorHeight);
    canvas.fill (everywhere, radialGlow (cloudCentre.translated (0.0f, 10.0f), 220.0f, juce::Colour (0xffffd58a).withAlpha (0.2f)));
}

void paintWind (Canvas& canvas)
{
    // Flips about the cloud's centre line, so a swirl that starts at x = 30 gets a twin at 477.
    const auto mirrored = juce::AffineTransform::scale (-1.0f, 1.0f, cloudCentre.x, 0.0f);
    const auto colour = palette::ivory.withAlpha (0.42f);

    for (const auto& [start, length, curl] : { std::tuple { juce::Point<float> { 30.0f, 292.0f }, 128.0f, 10.0f },
                                               std::tuple { juce::Point<float> { 58.0f, 322.0f }, 96.0f, 7.0f },
                                               std::tuple { juce::Point<float> { 20.0f, 250.0f }, 58.0f, 5.5f } })
    {
        auto swirl = windSwirl (start, length, curl);
        canvas.stroke (swirl, colour, 1.5f);
        // Changes the swirl in place, so the left one must already be drawn.
        swirl.applyTransform (mirrored);
        canvas.stroke (swirl, colour, 1.5f);
    }

    for (const auto& [centre, size] : { std::pair { juce::Point<float> { 102.0f, 44.0f }, 4.5f },
                                        std::pair { juce::Point<float> { 404.0f, 108.0f }, 3.5f },
                                        std::pair { juce::Point<float> { 64.0f, 130.0f }, 3.0f },
                                        std::pair { juce::Point<float> { 452.0f, 232.0f }, 4.0f },
                                        std::pair { juce::Point<float> { 160.0f, 346.0f }, 3.5f },
                                        std::pair { juce::Point<float> { 352.0f, 352.0f }, 4.5f },
                                        std::pair { juce::Point<float> { 44.0f, 214.0f }, 3.0f } })
        canvas.fill (sparkle (centre, size), palette::ivory.withAlpha (0.7f));
}

void paintStem (Canvas& canvas)
{
    juce::Path foot;
    foot.addEllipse (196.0f, 361.0f, 115.0f, 12.0f);
    // Only the shadow of this ellipse is drawn; it grounds the stem's foot.
    canvas.shadow (foot, juce::Colour (0x70000000), 5.0f, {});

    const auto stem = stemShape (0.0f);
    canvas.shadow (stem, juce::Colour (0x90000000), 5.0f, { 1.5f, 3.0f });
    // The larger ink shape goes under the stem, which leaves a border 1.3 wide. paintCloud draws
    // its outline the same way.
    canvas.fill (stemShape (1.3f), palette::ink);

    // Both ends have the same y, so the shading runs from left to right. Its brightest stop, at
    // 0.32, falls near x = 239, left of the middle, which makes the stem look round and lit from
    // the left.
    juce::ColourGradient rounding (palette::creamShade.darker (0.12f), 215.0f, 0.0f, palette::creamShade.darker (0.2f), 289.0f, 0.0f, false);
    rounding.addColour (0.32, palette::cream);
    rounding.addColour (0.55, palette::cream.darker (0.03f));
    canvas.fill (stem, rounding);
    canvas.innerShadow (stem, juce::Colour (0x508a5a33), 4.0f, { 0.0f, -2.0f });

    juce::Path slot;
    slot.addRoundedRectangle (detuneScaleX - 2.0f, 243.0f, 4.0f, 113.0f, 2.0f);
    canvas.fill (slot, palette::ink.withAlpha (0.45f));
    canvas.innerShadow (slot, juce::Colour (0x90000000), 1.0f, { 0.3f, 0.6f });
}

void paintCloud (Canvas& canvas)
{
    const auto cloud = cloudShape (0.0f);
    canvas.shadow (cloud, juce::Colour (0xa0000000), 9.0f, { 2.0f, 5.0f });
    canvas.fill (cloudShape (1.4f), palette::ink);
    canvas.fill (cloud, juce::ColourGradient::vertical (palette::cream, 125.0f, palette::creamShade, 236.0f));
    canvas.innerShadow (cloud, juce::Colour (0x708a5a33), 7.0f, { 0.0f, -4.0f });

    canvas.clippedTo (cloud, [&]
    {
        for (const auto& bump : cloudBumps)
            canvas.fill (cloud, radialGlow ({ bump.x - bump.radius * 0.2f, bump.y - bump.radius * 0.45f },
                                            bump.radius * 0.75f, juce::Colours::white.withAlpha (0.35f)));
    });
}

void paintBadge (Canvas& canvas)
{
    juce::Path plate;
    // A radius of half the height makes a pill. The rim and inlay change their radius by the same
    // amount as their edges, so the curves stay parallel.
    plate.addRoundedRectangle (badge, badge.getHeight() * 0.5f);
    canvas.shadow (plate, juce::Colour (0xb0000000), 6.0f, { 1.5f, 3.5f });

    juce::Path rim;
    rim.addRoundedRectangle (badge.expanded (2.0f), badge.getHeight() * 0.5f + 2.0f);
    // Filled before the plate, which covers all but a border 2 wide.
    canvas.fill (rim, juce::ColourGradient::vertical (palette::ivory, badge.getY(), palette::brass.darker (0.3f), badge.getBottom()));
    canvas.fill (plate, juce::ColourGradient::vertical (palette::enamelTop, badge.getY(), palette::enamelBottom, badge.getBottom()));
    canvas.innerShadow (plate, juce::Colour (0xc0000000), 3.0f, { 0.0f, 1.5f });

    juce::Path inlay;
    inlay.addRoundedRectangle (badge.reduced (4.5f), badge.getHeight() * 0.5f - 4.5f);
    canvas.stroke (inlay, palette::ivory.withAlpha (0.28f), 0.7f);

    const auto strokes = createWordmarkStrokes (wordmarkCentre, 20.0f);
    juce::Path letters;
    // Turns the letters' centre lines into outlines, so that they can be filled with a gradient.
    juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (letters, strokes);
    canvas.fill (letters, juce::Colour (0xff140e0a));
    // Raises the letters after the dark copy is painted, which leaves a dark edge showing beneath
    // the bright ones.
    letters.applyTransform (juce::AffineTransform::translation (0.0f, -0.9f));
    canvas.fill (letters, juce::ColourGradient::vertical (juce::Colour (0xfff6e6c2), 64.0f, palette::brass.brighter (0.25f), 84.0f));

    canvas.line ({ 214.0f, 92.5f, 246.0f, 92.5f }, palette::brass, 0.9f);
    canvas.line ({ 261.0f, 92.5f, 293.0f, 92.5f }, palette::brass, 0.9f);
    canvas.fill (sparkle ({ wordmarkCentre.x, 92.5f }, 3.2f), palette::teal);
}

void paintOrnaments (Canvas& canvas)
{
    const auto pi = juce::MathConstants<float>::pi;

    // Facing is in units of pi, clockwise from the top: 1.5 opens the arcs to the left and 0.5 to
    // the right.
    for (const auto& [centre, facing] : { std::pair { juce::Point<float> { badge.getX() - 2.0f, 76.0f }, 1.5f },
                                          std::pair { juce::Point<float> { badge.getRight() + 2.0f, 76.0f }, 0.5f } })
    {
        for (int ring = 0; ring < 3; ++ring)
        {
            // The radii are 8, 14 and 20, with alpha falling from 0.95 to 0.75 and 0.55, so the
            // waves fade outwards.
            const auto radius = 8.0f + 6.0f * (float) ring;
            juce::Path wave;
            wave.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, pi * (facing - 0.28f), pi * (facing + 0.28f), true);
            canvas.stroke (wave, (ring == 1 ? palette::brass : palette::teal).withAlpha (0.95f - 0.2f * (float) ring), 2.2f);
        }
    }

    canvas.fill (sparkle ({ wordmarkCentre.x, 43.0f }, 4.0f), palette::ivory);

    for (const auto x : { -9.0f, 0.0f, 9.0f })
    {
        juce::Path dot;
        dot.addEllipse (wordmarkCentre.x + x - 1.5f, 108.5f, 3.0f, 3.0f);
        canvas.fill (dot, palette::brass);
    }
}
} // namespace

juce::Image paintPicture()
{
    juce::Image picture (juce::Image::RGB, pictureWidth, pictureHeight, true);

    {
        // The block ends the canvas before addGrain reads and writes the picture's pixels
        // directly.
        Canvas canvas (picture);
        const auto edge = tearSheetEdge();
        paintTornSheet (canvas, edge);
        // Keeps rays and wind off the torn band and the board.
        canvas.clippedTo (edge.surface, [&]
        {
            paintSunburst (canvas);
            paintWind (canvas);
        });
        paintStem (canvas);
        paintCloud (canvas);
        paintBadge (canvas);
        paintOrnaments (canvas);
    }

    // Comes last so that it covers every layer evenly and ties the drawn shapes to the paper.
    addGrain (picture, 4.0f, seed + 30);
    return picture;
}
} // namespace corvane::picture
