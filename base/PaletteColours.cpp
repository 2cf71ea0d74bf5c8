/*
 * Holds two replaceable functions, one that installs and one that copies an icon, and forwards
 * calls to them when they are set.
 */
#include "base/PaletteColours.h"

namespace
{
PaletteColours::Installer& installer()
{
    // Built on first use, so a setter called during static initialisation still finds a
    // constructed object.
    static PaletteColours::Installer theInstaller;
    return theInstaller;
}

PaletteColours::IconCopier& iconCopier()
{
    static PaletteColours::IconCopier theCopier;
    return theCopier;
}
} // namespace

void PaletteColours::setInstaller (Installer newInstaller)
{
    installer() = std::move (newInstaller);
}

void PaletteColours::setIconCopier (IconCopier newCopier)
{
    iconCopier() = std::move (newCopier);
}

void PaletteColours::install()
{
    if (auto& install = installer())
        install();
}

std::unique_ptr<juce::Drawable> PaletteColours::copyIcon (int iconNumber)
{
    if (auto& copy = iconCopier())
        return copy (iconNumber);
    return nullptr;
}
