/*
 * Feeds a turntable with the speed of a dragged position. A scratch starts at a position, later
 * targets move the ramp's goal, and timer ticks turn the ramp's steps into speeds until the
 * scratch stops.
 */
#include "editor/MouseScratcher.h"

#include "engine/LinkedTurntable.h"

MouseScratcher::MouseScratcher (LinkedTurntable* t)
    : turntable (t)
{
    position.reset (smoothingSteps);
}

MouseScratcher::~MouseScratcher()
{
    stopTimer();
}

void MouseScratcher::startScratch (float v)
{
    // Jumps without a ramp, so the distance from the last scratch's end does not become speed.
    position.setCurrentAndTargetValue (v);
    if (turntable == nullptr)
        return;
    turntable->setScratching (true);
    active = true;
    startTimer (tickMs);
}

void MouseScratcher::setScratchTarget (float v)
{
    position.setTargetValue (v);
}

void MouseScratcher::stopScratch()
{
    if (turntable != nullptr)
        turntable->setScratching (false);
    active = false;
    stopTimer();
}

void MouseScratcher::timerCallback()
{
    if (turntable == nullptr || !active)
        return;
    const float previous = position.getCurrentValue();
    const float current = position.getNextValue();
    // A move from 0 to 12 advances 2 per tick, a speed of 2 / 6. Once the target is reached the
    // step, and so the speed, is 0.
    turntable->setScratchSpeed ((current - previous) / (float) smoothingSteps);
}
