/*
 * Keeps the player as a weak reference to its base class and casts it back when read.
 */
#include "editor/SamplePlayerRef.h"

#include "engine/SamplePlayer.h"

SamplePlayerRef::SamplePlayerRef (SamplePlayer* player)
    : ref (player)
{
}

SamplePlayerRef& SamplePlayerRef::operator= (SamplePlayer* player)
{
    ref = player;
    return *this;
}

SamplePlayer* SamplePlayerRef::get() const
{
    // The downcast holds because the constructor and the assignment accept nothing but a
    // SamplePlayer. A cleared reference gives null, which the cast passes on.
    return static_cast<SamplePlayer*> (ref.get());
}
