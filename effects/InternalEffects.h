#pragma once

// Every internal effect registers its builder with the effect factory from its own file. The shared
// code is a static library, and a linker takes an object file only when something names one of its
// symbols: an effect that no other code names would be missing from the plug-in and the standalone
// program, and the factory would not know its type. The plug-in entry calls this once, which names
// every effect and so keeps them all in.
struct InternalEffects
{
    // Any thread; does nothing at run time.
    static void keepAllLinked();
};
