#pragma once

namespace juce
{
// JUCE's Linux message loop step: dispatches one pending message (or, when asked, returns at once
// when there is none). Tests use it to pump the message thread they run on.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
