#include "widgets/ColorShiftingComponent.h"

void ColorShiftingComponent::shiftColours()
{
    // A slow drift of hue across the screen: a full turn over 4000 pixels.
    const auto position = isShowing() ? getScreenPosition() : getPosition();
    hueShift = std::fmod ((float) (position.x + position.y) / 4000.0f, 1.0f);
    if (hueShift < 0.0f)
        hueShift += 1.0f;
    repaint();
}
