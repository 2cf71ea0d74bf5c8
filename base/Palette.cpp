/*
 * Keeps one installer function for the whole process and runs it on request; an unset one is
 * skipped.
 */
#include "base/Palette.h"

namespace
{
Palette::Installer& installer()
{
    static Palette::Installer theInstaller;
    return theInstaller;
}
} // namespace

void Palette::setInstaller (Installer newInstaller)
{
    installer() = std::move (newInstaller);
}

void Palette::install()
{
    if (auto& install = installer())
        install();
}
