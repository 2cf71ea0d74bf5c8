/*
 * Moves the given modulator pointer into the base editor's member.
 */
#include "modulation_ui/AutoModUI.h"

AutoModUI::AutoModUI (AutoMod::Ptr modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
}

AutoModUI::~AutoModUI() = default;
