#include "base/PaletteColours.h"

namespace
{
PaletteColours::Installer& installer()
{
    static PaletteColours::Installer theInstaller;
    return theInstaller;
}
} // namespace

void PaletteColours::setInstaller (Installer newInstaller)
{
    installer() = std::move (newInstaller);
}

void PaletteColours::install()
{
    if (auto& install = installer())
        install();
}
