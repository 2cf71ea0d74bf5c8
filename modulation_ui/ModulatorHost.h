#pragma once

class InternalPlugin;

// A view of one processor's modulators (the rack, the tile row). The editors inside it find the
// processor through the nearest enclosing host, so an editor knows nothing of where it is shown.
class ModulatorHost
{
public:
    virtual ~ModulatorHost() = default;

    // Message thread: the processor whose modulators are shown; null once it is gone.
    virtual InternalPlugin* getModulatorOwner() const = 0;
};
