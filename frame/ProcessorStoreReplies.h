#pragma once

#include "content/API_Adaptor.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class InternalPlugin;

// What a processor does with the replies of its content-service client: preset and pack records,
// the current preset's store asset, purchases, the account, and finished preset downloads. The
// processor owns one and forwards its store functions here (their contracts are documented on
// InternalPlugin); the "meta", "presets" and "packs" trees and the load/save lock stay the
// processor's.
//
// Threads: as documented on the processor's forwarding functions (the reply walk on the message
// thread; record merges also on content-tool threads).
class ProcessorStoreReplies
{
public:
    explicit ProcessorStoreReplies (InternalPlugin& ownerToUse);

    void handleServiceReplies();
    bool loadPresetFromReply (juce::ValueTree entry, bool force);
    bool updateAssetFromReply (juce::ValueTree reply, bool force);
    // The base implementation of InternalPlugin::takeUploadedMedia.
    bool takeUploadedClip (const juce::ValueTree& clip);
    int getAssetId();
    juce::URL getAssetLink();
    void refreshAssetInfo (bool synchronous);
    static bool checkPresetOwnership (juce::ValueTree meta, int userId);
    // The base implementations of InternalPlugin::isPresetOwned and setOwned.
    bool isPresetOwned();
    void setOwned (bool shouldBeOwned);
    bool isAssetOwned();
    void setAssetOwned (bool shouldBeOwned);
    void requestUserInfo (bool synchronous);
    static const juce::StringArray& presetEntryKeys();

    // Message thread: a reply waited for the load/save lock; the frame's poller walks again.
    bool takeWaitingFlag() noexcept { return repliesWaiting.exchange (false); }

private:
    // The finished-download steps: files a downloaded preset into its pack and loads it when it was
    // waited for.
    void handleFinishedDownload (const ApiReply& reply);

    InternalPlugin& owner;
    std::atomic<bool> repliesWaiting{ false };

    JUCE_DECLARE_NON_COPYABLE (ProcessorStoreReplies)
};
