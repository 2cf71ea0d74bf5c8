/*
 * Sends an audio file to the store, then files the same bytes as the new clip's local copy. start
 * reads the account on the caller's thread and queues run on the client's request thread, which
 * posts the outcome to the message thread. run uploads before it copies, since the copy's place
 * comes from the link in the record that clipOf takes out of the reply.
 */
#include "content/MediaUpload.h"

#include "content/DownloadLocations.h"

MediaUpload::Outcome MediaUpload::run (API_Adaptor& client, const juce::File& file, const juce::String& pack,
                                       int accountId)
{
    if (!file.existsAsFile())
        return { {}, file.getFileName() + " is no longer there" };
    if (file.getSize() > API_Adaptor::maxAudioUploadBytes)
        return { {}, file.getFileName() + " is larger than the store takes (200 MB)" };

    // Invalid only when nobody is signed in (the file was checked above).
    const auto reply = client.uploadAudio (file, pack, true, accountId);
    if (!reply.isValid())
        return { {}, "nobody is signed in" };

    // An invalid record copies to an invalid tree, so the test below still catches a reply without
    // a clip.
    const auto clip = clipOf (reply).createCopy();
    if (!clip.isValid())
    {
        const auto refusal = reply["error_message"].toString();
        return { {}, refusal.isNotEmpty() ? refusal : juce::String ("the content service did not answer") };
    }

    // The result is ignored: the store already has the clip, so a failed local copy does not make
    // the upload a failure.
    keepLocalCopy (file, clip);
    return { clip, {} };
}

void MediaUpload::start (API_Adaptor& client, const juce::File& file, const juce::String& pack,
                         std::function<void (Outcome)> onDone)
{
    // The client waits for its request thread before it goes, so the job may use it throughout. The
    // account is the one the tree names now: the request thread never reads the tree.
    client.runOnRequestThread (API_Adaptor::makeRequestUrl ("clip/upload_audio/"),
                               [&client, file, pack, accountId = client.accountId(), onDone = std::move (onDone)]
                               {
                                   auto outcome = run (client, file, pack, accountId);
                                   if (onDone != nullptr)
                                       juce::MessageManager::callAsync ([onDone, outcome = std::move (outcome)]
                                                                        { onDone (outcome); });
                               });
}

juce::ValueTree MediaUpload::clipOf (const juce::ValueTree& reply)
{
    auto record = reply;
    if (!record.hasProperty ("id") && record.getNumChildren() == 1)
        record = record.getChild (0);
    // The default of -1 and the test above 0 turn away a missing id, an id of 0 and text that
    // reads as 0.
    return record.isValid() && (int) record.getProperty ("id", -1) > 0 ? record : juce::ValueTree();
}

bool MediaUpload::keepLocalCopy (const juce::File& file, const juce::ValueTree& clip)
{
    const auto link = clip["download_link"].toString();
    if (link.isEmpty())
        return false;

    const auto local = localFileForLink (API_Adaptor::linkFromReply (link));
    if (!local.isValid())
    {
        juce::Logger::writeToLog ("Uploaded clip not kept locally: " + local.getError());
        return false;
    }

    const auto& target = local.getFile();
    // A copy already there is never overwritten; a folder of that name counts as not kept.
    if (target.exists() || target == file)
        return target.existsAsFile();

    // A copy cut short (a full disk, a crash, a stop) never takes the clip's name.
    const auto partial = target.getSiblingFile (target.getFileName() + ".copying").getNonexistentSibling (false);
    // The rename comes last and only after a whole copy. copyUnlessStopped has closed its streams
    // by the time it returns.
    if (target.getParentDirectory().createDirectory().wasOk() && copyUnlessStopped (file, partial) &&
        partial.moveFileTo (target))
        return true;

    partial.deleteFile();
    juce::Logger::writeToLog ("Uploaded clip not kept locally: " + target.getFileName() +
                              (juce::Thread::currentThreadShouldExit() ? " was not finished before its client went"
                                                                       : " could not be written"));
    return false;
}

bool MediaUpload::copyUnlessStopped (const juce::File& source, const juce::File& destination)
{
    juce::FileInputStream in (source);
    if (!in.openedOk())
        return false;
    const auto length = in.getTotalLength();

    juce::FileOutputStream out (destination);
    if (!out.openedOk())
        return false;
    juce::HeapBlock<char> piece ((size_t) copyPieceBytes);
    while (!in.isExhausted())
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const auto read = in.read (piece, copyPieceBytes);
        if (read <= 0 || !out.write (piece, (size_t) read))
            return false;
    }
    // Buffered bytes may fail to reach the disk only now, so the status is read after the flush.
    // The position equals the bytes copied because the destination is a fresh name: a
    // FileOutputStream appends to an existing file. An empty source passes with 0 == 0.
    out.flush();
    return out.getStatus().wasOk() && out.getPosition() == length;
}
