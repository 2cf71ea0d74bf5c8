// How a sample player keeps and restores itself in the session, loads clip files (from disk, the
// library or the content store), reads their metadata into its preset meta, tells store previews
// from owned clips and reacts to store replies and to changes of its clip, library and asset.
#include "engine/SamplePlayer.h"

#include "content/AudioFileHeader.h"
#include "content/ConfinedPath.h"
#include "content/DownloadLocations.h"
#include "content/LibraryManager.h"
#include "engine/LoopRecordHelper.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "presets/PresetSaveJob.h"
#include "base/MessageThreadLock.h"
#include "base/SharedFolders.h"
#include "base/ThreadChecks.h"
#include "base/ToastMessage.h"

#include <cmath>

namespace
{
const juce::Identifier samplePlayerID{ "samplePlayer" };
const juce::Identifier modulationID{ "modulation" };
const juce::Identifier depthsID{ "depths" };
const juce::Identifier assetID{ "asset" };
const juce::Identifier idID{ "id" };
const juce::Identifier ownedID{ "owned" };
const juce::Identifier packID{ "pack" };
const juce::Identifier titleID{ "title" };
const juce::Identifier filenameID{ "filename" };
const juce::Identifier contentVersionID{ "contentVersion" };

constexpr const char* plainNameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr const char* userPackName = "User";
constexpr const char* untitledName = "untitled";

// A number from a stored value: the fallback when it is missing or not finite (a stored NaN or
// infinity, or text that reads as one), so that no cast of it is ever undefined.
double readNumber (const juce::var& value, double fallback)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isBinaryData())
        return fallback;
    const double number = (double) value;
    return std::isfinite (number) ? number : fallback;
}

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback, int lowest, int highest)
{
    const double number = juce::jlimit ((double) lowest, (double) highest, readNumber (tree[key], (double) fallback));
    return (int) number;
}

int readId (const juce::var& value)
{
    return (int) juce::jlimit (-1.0, 2147483647.0, readNumber (value, -1.0));
}

bool isPreview (const juce::File& file)
{
    return file.getFileNameWithoutExtension().endsWith ("_p");
}

// Clip replies carry the record at the top or inside one child object ("clip").
juce::ValueTree clipRecordOf (const juce::ValueTree& response)
{
    if (!response.hasProperty (idID) && response.getNumProperties() == 0 && response.getNumChildren() == 1)
        return response.getChild (0);
    return response;
}

// A name from the meta (a file's own title tag, a store pack) made one plain file-name component,
// or the fallback when nothing usable is left: no separators, no leading dots (hidden files, "..")
// or trailing dots and blanks, no control characters, at most maxNameChars characters.
juce::String plainComponent (const juce::String& text, const juce::String& fallback)
{
    juce::String name;
    for (auto c : text)
        if (c >= 0x20 && c != 0x7f)
            name += c;
    name = juce::File::createLegalFileName (name.trim())
               .substring (0, SamplePlayer::maxNameChars)
               .trimCharactersAtStart (". ")
               .trimCharactersAtEnd (". ");
    if (name.isEmpty() || ConfinedPath::checkComponent (name).isNotEmpty())
        return fallback;
    return name;
}

juce::File absoluteFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Where cue i sits on a fresh clip: the first four spread over the clip, the others unset.
float defaultCue (int i)
{
    return i < 4 ? (float) i * 0.25f : -1.0f;
}
} // namespace

// ---- Session state -----------------------------------------------------------------------------

juce::File SamplePlayer::getRecordingFile() const
{
    return AudioClip::findFreeWriteTarget (preferredRecordingFile());
}

juce::File SamplePlayer::preferredRecordingFile() const
{
    juce::String pack, title;
    {
        const juce::ScopedLock tl (treeLock);
        pack = metaTree[packID].toString();
        title = metaTree[titleID].toString();
    }
    pack = plainComponent (pack, userPackName);
    title = plainComponent (title, untitledName);
    const auto userId = juce::String (sharedData->getUserId());

    auto target = ConfinedPath::resolve (userMediaFolder(), juce::StringArray{ userId, pack, title + ".wav" });
    if (!target.isValid())
        target = ConfinedPath::resolve (
            userMediaFolder(), juce::StringArray{ userId, userPackName, juce::String (untitledName) + ".wav" });

    return target.getFile();
}

bool SamplePlayer::hasUnwrittenRecording() const
{
    return clip.getNumSamples() > 0 && !clip.isLoading() && !recording.load() && !finishingRecording.load() &&
           !loopRecorder->isFinishing() && clip.hasUnwrittenAudio();
}

bool SamplePlayer::startWritingMedia()
{
    // A save begins here: an asset that no longer stands for what the deck plays is not saved with it.
    followAssetAudio();
    // A write already under way (another save's) holds the audio as it stood before this save was
    // asked for: what is unwritten now gets a write of its own, queued after it.
    if (!hasUnwrittenRecording())
        return false;
    // Another take saved under the same name, or being saved now, keeps its audio.
    const auto target = AudioClip::takeWriteTarget (preferredRecordingFile());
    {
        const juce::ScopedLock sl (handledClipLock);
        recordingWriteFiles.addIfNotAlreadyThere (target);
    }
    lastMediaWrite = target;
    clip.writeToFileAsync (target);
    return true;
}

bool SamplePlayer::isWritingMedia()
{
    return clip.isWriting();
}

void SamplePlayer::writeUnwrittenAudio()
{
    // A write under way (a save panel's) ends first: whichever of the two saves came first, the state
    // then names a file that is whole, and the audio is written here only when it is still unwritten
    // (no write was under way, one failed, or layers were stacked since).
    clip.waitForWrites();
    if (!hasUnwrittenRecording())
        return;
    const auto target = AudioClip::takeWriteTarget (preferredRecordingFile());
    if (clip.writeToFile (target))
    {
        // Not a new load: the recording keeps its loop points and measure length.
        const juce::ScopedLock sl (handledClipLock);
        handledClipFile = target;
    }
    else
    {
        // The save goes on without the audio (the host gets the state it can, naming no file that is
        // not whole) and the session stays marked; the user is told which deck and why. A host may
        // save on a thread of its own: the notice is posted to the message thread, never waited for.
        const auto notice = "The recording of Sampler " + juce::String (getIndex() + 1) +
                            " was left out of this save: it could not be written (" + clip.getLastError() + ")";
        juce::Logger::writeToLog ("Sample Player: " + notice);
        showToastMessage (notice);
    }
}

juce::String SamplePlayer::getMediaWriteProblem()
{
    const auto reason = getMediaWriteFailure();
    return reason.isEmpty() ? juce::String() : "its recording could not be written (" + reason + ")";
}

juce::String SamplePlayer::getMediaWriteFailure()
{
    if (lastMediaWrite == juce::File() ||
        (clip.getFile() == lastMediaWrite && clip.getNumSamples() > 0 && lastMediaWrite.existsAsFile()))
        return {};
    auto reason = clip.getLastError();
    if (reason.isEmpty())
        reason = "the deck's audio changed while it was being written";
    return reason;
}

std::int64_t SamplePlayer::getComparedAudio() const noexcept
{
    // Every empty deck holds the same audio, however often it was cleared.
    return clip.getNumSamples() > 0 ? (std::int64_t) clip.getContentVersion() : namesNoAudio;
}

void SamplePlayer::saveExtraState (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;

    // A save only to compare (the unsaved mark) writes nothing and touches no library entry.
    const bool isSave = !UnsavedChangesMark::isPreviewingSave();

    // Audio only the deck holds (a recording, or layers stacked onto a loaded file) gets a file of its
    // own now, before the message-manager lock below: it is file I/O. A save panel's job has it
    // written away from the message thread first (startWritingMedia), and its preset names the files
    // written for it as they stand.
    if (isSave && !PresetSaveJob::isSavingWrittenMedia())
        writeUnwrittenAudio();

    auto s = tree.getOrCreateChildWithName (samplePlayerID, nullptr);
    {
        const MessageThreadLock mml (juce::Thread::getCurrentThread());
        if (mml.lockWasGained())
            chain->saveChainState (s);
    }
    envelope.saveState (s);
    // The strip's values: loading reads them from here.
    outNode.saveState (s);
    s.setProperty ("playMode", playMode.load(), nullptr);
    clip.saveState (s);
    // The marks compare what the deck plays, not only the file it names: audio stacked, recorded,
    // cleared or loaded is a change until a save has written and named it. A count, never the audio:
    // comparing it costs nothing, and it is only compared, never saved. What the session was saved
    // with is the audio the save named, even when newer audio arrived before the mark looked; audio
    // no file holds (its write failed, or it came while the save wrote the others') is named by no
    // save: it stays a change until one names it, or the deck is cleared. The save's own mark stays
    // from the moment it is saved, and its baseline, once taken, differs.
    if (isSave)
    {
        auto named = namesNoAudio;
        if (clip.getNumSamples() > 0)
            if (const auto content = clip.getFileContent(); content.file.existsAsFile())
                named = content.version;
        namedContentVersion.store (named);
        if (named != getComparedAudio())
            UnsavedChangesMark::noteSaveLeavesChange();
    }
    else
    {
        auto compared = getComparedAudio();
        if (const auto named = namedContentVersion.load();
            named != namesLoadedAudio && UnsavedChangesMark::isWritingBaseline())
        {
            if (named != compared)
                UnsavedChangesMark::noteBaselineDiffers();
            compared = named;
        }
        s.setProperty (contentVersionID, (juce::int64) compared, nullptr);
    }
    s.setProperty ("linkedTT", 0, nullptr);
    for (int i = numCues - 1; i >= 0; --i)
        s.setProperty ("playPoint" + juce::String (i), cuePoints[(size_t) i].load(), nullptr);
    s.setProperty ("loopPoint1", loopOut->getCurrentValue(), nullptr);
    s.setProperty ("loopPoint0", loopIn->getCurrentValue(), nullptr);
    s.setProperty ("entranceType", entranceType.load(), nullptr);
    s.setProperty ("soloEntranceType", soloEntranceType.load(), nullptr);
    s.setProperty ("tempoEntranceType", tempoEntranceType.load(), nullptr);

    // The library remembers the player's settings per file.
    const auto file = clip.getFile();
    if (isSave && sharedData->hasLibraryManager() && file.existsAsFile())
    {
        auto& library = sharedData->getLibraryManager();
        const juce::ScopedLock sl (library.getLibraryLock());
        if (auto item = library.findItemForFile (file.getFullPathName()); item.isValid())
            for (int i = 0; i < s.getNumProperties(); ++i)
            {
                const auto key = s.getPropertyName (i);
                item.setProperty (key, s[key], nullptr);
            }
    }
}

void SamplePlayer::loadExtraState (juce::ValueTree tree)
{
    // A loop still being finished would otherwise land in the restored deck, and a file asked for
    // before would take over the restored cues.
    loopRecorder->cancel();
    {
        const juce::ScopedLock sl (handledClipLock);
        pendingMediaFile = juce::File();
    }
    // The audio this session brings is what it names.
    namedContentVersion.store (namesLoadedAudio);
    clip.clear();

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->hasStopMessageBeenSent())
    {
        juce::Logger::writeToLog ("Sample Player: \"" + getName() +
                                  "\" left its clip unloaded: the application is quitting");
        return;
    }

    playWhenLoaded.store (false);
    engaged.store (false);

    if (!tree.isValid())
        tree = juce::ValueTree (getSessionType());
    auto s = tree.getOrCreateChildWithName (samplePlayerID, nullptr);

    // The chain, the parameters and the mode settings belong to the message thread.
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (!mml.lockWasGained())
    {
        juce::Logger::writeToLog ("Sample Player: \"" + getName() +
                                  "\" left its state unloaded: the message thread could not be locked");
        return;
    }

    outNode.loadState (s);
    chain->loadChainState (s);
    envelope.restoreState (s);

    for (int i = numCues - 1; i >= 0; --i)
    {
        const double cue = readNumber (s["playPoint" + juce::String (i)], cuePoints[(size_t) i].load());
        cuePoints[(size_t) i].store (cue < 0.0 ? defaultCue (i) : (float) std::min (cue, 1.0));
    }

    loopOut->setPlainValue ((float) juce::jlimit (0.0, 1.0, readNumber (s["loopPoint1"], 0.0)));
    loopIn->setPlainValue ((float) juce::jlimit (0.0, 1.0, readNumber (s["loopPoint0"], 0.0)));

    constexpr int entranceLimit = 1 << 20;
    entranceType.store (readInt (s, "entranceType", entranceType.load(), -entranceLimit, entranceLimit));
    soloEntranceType.store (readNumber (s["soloEntranceType"], 0.0) != 0.0);
    tempoEntranceType.store (readInt (s, "tempoEntranceType", tempoEntranceType.load(), -entranceLimit, entranceLimit));

    param (recordIndex)->setPlainValue (0.0f);
    playMode.store (readInt (s, "playMode", playMode.load(), Track, Drum));
    updateModeSettings();

    if (isSyncLocked() && (getPlayMode() == Track || isLongerThanAMinute()))
        disableTempoControls();

    clip.loadState (s);

    // The store asset. Without one, the store is asked (queued, never waited for) which clip has
    // this file name; its answer reaches the preset through the reply walk (handleStoreReply).
    if (getAssetId() == -1)
    {
        const auto fileName =
            s["path"].toString().replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        if (fileName.isNotEmpty())
            apiAdaptor->getAudioInfoByFilename (fileName, false, {});
    }
    if (const auto link = getAssetLink(); link.toString (false).isNotEmpty())
    {
        if (const auto local = urlToLocalFile (link); local.isNotEmpty())
        {
            const juce::File localFile (local);
            if (!localFile.existsAsFile())
                apiAdaptor->downloadToCache (link);
            else if (clip.getNumSamples() <= 0 && clip.getFile() == juce::File())
                clip.loadFile (localFile);
        }
    }

    sendChangeMessage();
}

void SamplePlayer::saveMidiMappings (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;
    auto p = tree.getOrCreateChildWithName ("samplePlayer" + juce::String (getIndex()), nullptr);
    chain->saveSlotReferences (p);

    // Each parameter writes its mappings with it, whichever tree it was last loaded from.
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* parameter = getParam (i))
            parameter->saveToTree (p);
}

void SamplePlayer::loadMidiMappings (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;
    auto p = tree.getOrCreateChildWithName ("samplePlayer" + juce::String (getIndex()), nullptr);

    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (!mml.lockWasGained())
    {
        juce::Logger::writeToLog ("Sample Player: \"" + getName() +
                                  "\" left its MIDI mappings unloaded: the message thread could not be locked");
        return;
    }
    outNode.loadMidiMappings (p);
    chain->loadSlotReferences (p);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* parameter = getParam (i))
            parameter->loadFromTree (p);
}

void SamplePlayer::saveModulators (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;
    auto s = tree.getOrCreateChildWithName (samplePlayerID, nullptr);
    juce::ValueTree modulation (modulationID);
    modulators.saveState (modulation);

    // One entry per parameter whose depths are not all 0, as the session writes "mod_scalars".
    juce::ValueTree depths (depthsID);
    for (auto* p : params)
    {
        auto* vo = p != nullptr ? p->getValueObject() : nullptr;
        if (vo == nullptr || vo->getModScalarMask() == 0)
            continue;
        juce::StringArray values;
        bool isAnySet = false;
        for (int k = 0; k < vo->getNumModScalars(); ++k)
        {
            const float depth = vo->getModScalar (k);
            isAnySet = isAnySet || depth != 0.0f;
            values.add (juce::String (depth, 4));
        }
        if (isAnySet)
            depths.setProperty (p->getStateChildName(), values.joinIntoString (" "), nullptr);
    }
    modulation.appendChild (depths, nullptr);

    s.removeChild (s.getChildWithName (modulationID), nullptr);
    s.appendChild (modulation, nullptr);
}

void SamplePlayer::loadModulators (juce::ValueTree tree)
{
    const auto modulation = tree.getChildWithName (samplePlayerID).getChildWithName (modulationID);

    // The depths belong to the modulators they were saved with: none stay from before.
    for (auto* p : params)
        if (auto* vo = p != nullptr ? p->getValueObject() : nullptr)
            for (int k = 0; k < vo->getNumModScalars(); ++k)
                vo->setModScalar (k, 0.0f);

    if (!modulation.isValid())
    {
        modulators.setNumModulators (1);
        modulators.setModulatorType (0, blankModulator);
        return;
    }
    modulators.restoreState (modulation, [] { return juce::Thread::currentThreadShouldExit(); });

    // Stored depths are clamped as the session's are, and a non-number reads as 0.
    constexpr float maxDepth = 16.0f;
    const auto depths = modulation.getChildWithName (depthsID);
    for (auto* p : params)
    {
        auto* vo = p != nullptr ? p->getValueObject() : nullptr;
        const auto text = vo != nullptr ? depths[p->getStateChildName()].toString() : juce::String();
        if (text.isEmpty())
            continue;
        auto tokens = juce::StringArray::fromTokens (text, " ", {});
        tokens.removeEmptyStrings();
        for (int k = 0; k < tokens.size() && k < ParameterValueObject::maxModScalars; ++k)
        {
            const float depth = tokens[k].getFloatValue();
            vo->setModScalar (k, std::isfinite (depth) ? juce::jlimit (-maxDepth, maxDepth, depth) : 0.0f);
        }
    }
}

// ---- Files -------------------------------------------------------------------------------------

void SamplePlayer::loadMediaFile (juce::File file)
{
    if (file == juce::File())
        return;
    // A folder is not a clip: loading one would clear the deck (and an unsaved recording).
    if (file.isDirectory())
    {
        showToastMessage (AudioClip::whyNotAFile (file));
        return;
    }

    sendChangeMessage();
    if (file == clip.getFile())
        return;

    // A store preview whose full clip the user already has loads the full clip. This only picks a
    // file that is on the user's disk; the store itself decides what an account may download.
    bool isOwned = false;
    if (isPreview (file))
    {
        const auto base = file.getFileNameWithoutExtension().dropLastCharacters (2);
        juce::File full;
        for (const auto* extension : { ".wav", ".aif", ".aiff", ".flac" })
            if (const auto sibling = file.getSiblingFile (base + extension); sibling.existsAsFile())
                full = sibling;
        if (full != juce::File())
        {
            isOwned = true;
            file = full;
        }
    }

    if (!file.existsAsFile())
    {
        // Nothing to load: the deck keeps what it has.
        showToastMessage (AudioClip::whyNotAFile (file));
        return;
    }

    juce::String name;
    {
        const juce::ScopedLock tl (treeLock);
        name = metaTree[filenameID].toString();
    }
    if (name.isEmpty())
        name = getAssetLink().getFileName().upToLastOccurrenceOf (".", false, false);
    // The deck's own store asset arriving (a shared preset opened on another computer, an owned
    // preview's full clip) is the preset's audio, whatever the store calls its file: the deck keeps
    // its preset, name and asset.
    const bool isAssetsAudio = file == getAssetFile();
    const bool resetsDeck = !isAssetsAudio && name.isNotEmpty() && name != file.getFileNameWithoutExtension();

    if (resetsDeck)
    {
        if (recording.load() || recordingReady.load() || finishingRecording.load())
        {
            // A recording has no clip to keep: it is thrown away as the new file comes.
            clearSample();
        }
        else if (isPlaying() || playRequested.load())
        {
            // The deck stops for the new clip (it is silent while the clip loads).
            playRequested.store (false);
            engaged.store (false);
            if (isPlaying())
                addStopEvent (-1);
        }
    }

    // A deck whose meta stays marks the full clip owned at once; one whose meta goes with the old
    // clip marks the new meta once the clip has loaded.
    if (isOwned && !resetsDeck)
        setOwned (true);
    {
        const juce::ScopedLock sl (handledClipLock);
        pendingMediaFile = file;
        pendingResetsDeck = resetsDeck;
        pendingIsOwned = isOwned && resetsDeck;
    }
    // Audio the user chose (a drop, the load menu, the browser's clip when it arrives): a preset on
    // its way from the store no longer replaces it. The preset's own audio arriving is none.
    if (!isAssetsAudio)
        noteUsersWork();
    clip.loadFile (file);
}

void SamplePlayer::takeOverLoadedClip (bool resetsDeck, bool isOwned)
{
    // The settings and meta of the clip before went only now that the new one is here.
    if (resetsDeck)
        forgetClipSettings();
    if (isOwned)
        setOwned (true);

    enabledParam->setPlainValue (1.0f);
    outNode.pan->setPlainValue (0.0f);
    for (int i = 0; i < numCues; ++i)
        cuePoints[(size_t) i].store (defaultCue (i));
    param (sliceTriggerIndex)->setPlainValue (0.0f);
    reset();
    loopOrigin.store (0.0);
}

void SamplePlayer::loadOnlineClip (juce::ValueTree item)
{
    juce::File file;
    for (const auto* key : { "audioFile", "path" })
        if (const auto candidate = absoluteFile (item[key].toString()); candidate.existsAsFile())
        {
            file = candidate;
            break;
        }

    if (file == juce::File())
    {
        auto linkText = item["download_link"].toString();
        if (linkText.isEmpty())
            linkText = item["preview_link"].toString();
        if (linkText.isNotEmpty())
        {
            const auto link = API_Adaptor::linkFromReply (linkText);
            if (const auto local = localFileForLink (link); local.isValid() && local.getFile().existsAsFile())
                file = local.getFile();
            else
                apiAdaptor->downloadToCache (link); // it arrives as a download reply
        }
    }

    if (file.existsAsFile())
        loadMediaFile (file);
}

bool SamplePlayer::isPresetOwned()
{
    return !isPreview (clip.getFile());
}

void SamplePlayer::setOwned (bool owned)
{
    InternalPlugin::setOwned (owned);
    checkOwnedFullVersion();
}

void SamplePlayer::checkOwnedFullVersion()
{
    if (!hasAudio() || !isPreview (clip.getFile()) || !InternalPlugin::isPresetOwned())
        return;

    int id = -1;
    {
        const juce::ScopedLock tl (treeLock);
        id = readId (metaTree.getChildWithName (assetID)[idID]);
    }
    // The owned record carries the full clip's link; its reply fetches it into the store cache
    // (updateAssetFromReply), and the finished download loads it (handleDownloadReply). Queued, so
    // that no caller (a state load among them) waits for the network.
    if (id > 0)
        apiAdaptor->getAudioInfo (id, false, true);
}

InternalPlugin::MediaToUpload SamplePlayer::getMediaToUpload()
{
    // An asset that no longer stands for what the deck plays goes first: that audio goes up instead.
    followAssetAudio();
    const auto file = clip.getFile();
    if (!file.existsAsFile())
        return {};

    juce::String pack;
    {
        // Audio uploaded once is the asset from then on: it is never sent again while the deck plays it.
        const juce::ScopedLock tl (treeLock);
        if (readAssetIdLocked() != -1)
            return {};
        pack = metaTree[packID].toString();
        if (pack.isEmpty())
            pack = userPackName;
        if (const auto assetPack = metaTree.getChildWithName (assetID)[packID].toString(); assetPack.isNotEmpty())
            pack = assetPack;
    }

    mediaFileToUpload = file;
    mediaVersionToUpload.reset();
    if (const auto content = clip.getFileContent(); content.file == file)
        mediaVersionToUpload = content.version;
    return { file, pack };
}

bool SamplePlayer::takeUploadedMedia (const MediaToUpload& uploaded, const juce::ValueTree& record)
{
    if (!InternalPlugin::takeUploadedMedia (uploaded, record))
        return false;
    // The store's clip holds the audio as it was handed out (audio stacked during the upload is not
    // in it: the asset is dropped for it once the save that shares this clip has ended).
    int id = -1;
    {
        const juce::ScopedLock tl (treeLock);
        id = readAssetIdLocked();
    }
    assetAudio = { id, uploaded.file, {}, false };
    if (uploaded.file == mediaFileToUpload)
        assetAudio.version = mediaVersionToUpload;
    return true;
}

int SamplePlayer::readAssetIdLocked() const
{
    if (const int id = readId (metaTree.getChildWithName (assetID)[idID]); id != -1)
        return id;
    if (const int id = readId (metaTree["asset_id"]); id != -1)
        return id;
    return readId (metaTree["asset_clip"]);
}

juce::File SamplePlayer::getAssetFile()
{
    const auto link = getAssetLink();
    if (link.toString (false).isEmpty())
        return {};
    const auto local = urlToLocalFile (link);
    return local.isNotEmpty() ? juce::File (local) : juce::File();
}

void SamplePlayer::followAssetAudio()
{
    int id = -1;
    {
        const juce::ScopedLock tl (treeLock);
        id = readAssetIdLocked();
    }
    if (id <= 0)
        return;
    const auto version = clip.getContentVersion();
    if (id == assetAudio.id && !assetAudio.isDropped && assetAudio.version == version)
        return;
    if (id != assetAudio.id)
        assetAudio = { id, {}, {}, false };

    // What the deck will play is not there yet.
    if (!isSessionSettled() || clip.isLoading() || clip.getNumSamples() <= 0 || recording.load() ||
        finishingRecording.load() || loopRecorder->isFinishing())
        return;

    const auto content = clip.getFileContent();
    const bool isFilesAudio = content.version == version && content.file.existsAsFile();
    // The asset's own audio loaded again (its file as the store serves it, or the file the deck had it
    // from: a session reopened, an owned preview's full clip fetched), or the audio a new asset came
    // with.
    const bool isAssetsAudio = isFilesAudio && ((!assetAudio.version.has_value() && !assetAudio.isDropped) ||
                                                content.file == assetAudio.file || content.file == getAssetFile());
    if (isAssetsAudio)
    {
        assetAudio.file = content.file;
        assetAudio.version = version;
        assetAudio.isDropped = false;
        return;
    }

    // Other audio: the asset stands for none of it. The deck's preset keeps its name; the next shared
    // save uploads what the deck plays (getMediaToUpload).
    {
        const juce::ScopedLock tl (treeLock);
        if (auto asset = metaTree.getChildWithName (assetID); asset.isValid())
            asset.removeAllProperties (nullptr);
        metaTree.removeProperty ("asset_id", nullptr);
        metaTree.removeProperty ("asset_clip", nullptr);
    }
    assetAudio.isDropped = true;
    sendChangeMessage();
}

// ---- Metadata ----------------------------------------------------------------------------------

void SamplePlayer::onClipLoaded()
{
    const auto file = clip.getFile();
    if (clip.getNumSamples() <= 0 || recording.load() || !file.existsAsFile())
        return;

    readClipMetadata();

    if (getPlayMode() == Track)
    {
        const int rate = (int) sampleRate;
        const double seconds = rate > 0 ? (double) clip.getNumSamples() / rate : 0.0;
        if (seconds > 0.0)
        {
            // The clip as a power-of-two number of 4/4 bars whose tempo lies between 80 and 180.
            double bpm = 240.0 / seconds;
            double bars = 1.0;
            while (bpm < 80.0)
            {
                bpm *= 2.0;
                bars *= 2.0;
            }
            while (bpm > 180.0)
            {
                bpm *= 0.5;
                bars *= 0.5;
            }
            param (measureLengthIndex)->setPlainValue ((float) bars);
            loopIn->setPlainValue (0.0f);
            loopOut->setPlainValue (1.0f);
        }
    }

    if (sharedData->hasLibraryManager())
    {
        juce::ValueTree item;
        {
            auto& library = sharedData->getLibraryManager();
            const juce::ScopedLock sl (library.getLibraryLock());
            item = library.findItemForFile (file.getFullPathName()).createCopy();
        }
        // Only a store item names an asset.
        if (item.hasProperty (idID))
            updateAssetFromReply (item, false);
    }

    requestClipInfo (false);

    if (isLongerThanAMinute())
        param (syncLockIndex)->setPlainValue (0.0f);
    else if (getPlayMode() == Track)
        param (syncLockIndex)->setPlainValue (1.0f);
    updateModeSettings();
    if (playWhenLoaded.exchange (false))
        triggerAt (-1, 1.0f, false);

    checkOwnedFullVersion();
    sendChangeMessage();
}

void SamplePlayer::readClipMetadata()
{
    const auto file = clip.getFile();
    if (!file.existsAsFile())
        return;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // Only what the clip loader would take: a header it refuses gives no meta.
    if (reader == nullptr || AudioFileHeader::checkFrame (*reader).isNotEmpty())
        return;

    const auto n =
        juce::File::createLegalFileName (file.getFileNameWithoutExtension()).retainCharacters (plainNameCharacters);
    const auto& values = reader->metadataValues;
    const auto text = [&values] (const char* key, const juce::String& fallback)
    { return values.getValue (key, fallback).substring (0, maxFileMetadataChars); };

    juce::String title = n, artist = "Unknown", album;
    if (values.size() > 0)
    {
        title = text ("TIT2", n);
        artist = text ("TPE1", "unknown");
        album = text ("TALB", "unknown");
    }

    const double fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : sampleRate;
    const auto seconds = fileRate > 0.0 ? (float) ((double) reader->lengthInSamples / fileRate) : 0.0f;
    const float tempo = estimateClipTempo();

    const juce::ScopedLock tl (treeLock);
    storeFileMetadata (metaTree, values);
    metaTree.setProperty (filenameID, n, nullptr);
    metaTree.setProperty ("path", file.getFullPathName(), nullptr);
    metaTree.setProperty (titleID, title, nullptr);
    metaTree.setProperty ("artist", artist, nullptr);
    metaTree.setProperty ("album", album, nullptr);
    metaTree.setProperty ("duration", seconds, nullptr);
    metaTree.setProperty ("length", seconds, nullptr);

    if (values.containsKey ("Loop0Start") && !metaTree.hasProperty ("loop_start"))
    {
        metaTree.setProperty ("loop_start", text ("Loop0Start", {}), nullptr);
        metaTree.setProperty ("loop_end", text ("Loop0End", {}), nullptr);
    }

    metaTree.setProperty ("bpm", tempo, nullptr);
    metaTree.setProperty ("tempo", tempo, nullptr);
}

bool SamplePlayer::isPresetMetaKey (const juce::Identifier& key) const
{
    static const juce::StringArray clipKeys{ "filename", "path",       "title",    "artist", "album", "duration",
                                             "length",   "loop_start", "loop_end", "bpm",    "tempo" };
    const auto name = key.toString();
    return InternalPlugin::isPresetMetaKey (key) || clipKeys.contains (name) || name.startsWith (fileMetadataPrefix);
}

void SamplePlayer::storeFileMetadata (juce::ValueTree meta, const juce::StringPairArray& values)
{
    // The file's own keys go under a prefix of their own: a file can never set the player's keys
    // ("owned", "id", "pack", "path", "title", ...) nor the frame's, whatever its tags hold.
    int added = 0;
    for (const auto& rawKey : values.getAllKeys())
    {
        const auto key = rawKey.retainCharacters (plainNameCharacters).substring (0, maxFileMetadataChars);
        if (key.isEmpty())
            continue;
        if (++added > maxFileMetadataKeys)
            break;
        meta.setProperty (fileMetadataPrefix + key, values[rawKey].substring (0, maxFileMetadataChars), nullptr);
    }
}

void SamplePlayer::requestClipInfo (bool synchronous)
{
    int id = -1;
    {
        const juce::ScopedLock tl (treeLock);
        const auto asset = metaTree.getChildWithName (assetID);
        if (asset.hasProperty (idID))
            id = readId (asset[idID]);
    }
    if (id != -1)
    {
        apiAdaptor->getAudioInfo (id, synchronous, isPresetOwned());
        return;
    }

    if (const auto file = clip.getFile(); file.existsAsFile() && file.getSize() > 0)
        apiAdaptor->getAudioInfoByFilename (file.getFileName(), false, {});
}

// ---- Queries -----------------------------------------------------------------------------------

juce::String SamplePlayer::getTitle() const
{
    {
        const juce::ScopedLock tl (treeLock);
        if (metaTree.hasProperty (titleID))
            return metaTree[titleID].toString();
    }
    return getName();
}

float SamplePlayer::getDownloadProgress() const
{
    return (float) apiAdaptor->getDownloadProgress() / 100.0f;
}

bool SamplePlayer::isDownloading() const
{
    return apiAdaptor->isDownloading ({});
}

float SamplePlayer::getAudioInfoForClip (int startSample, int samplesPerPoint, int channel)
{
    return clip.getOverviewLevel (startSample, samplesPerPoint, channel);
}

void SamplePlayer::purchaseClip()
{
    sharedData->getLibraryManager().apiAdaptor.purchaseClip (getAssetId());
}

// ---- Store replies -----------------------------------------------------------------------------

void SamplePlayer::handleStoreReply (ApiReply reply)
{
    if (reply.url.toString (false) != API_Adaptor::makeRequestUrl ("clip/get_audio_info/").toString (false))
        return;

    // The frame has applied a record of the current asset already; this takes the record a
    // look-up by file name found for a preset that has no asset yet.
    const auto record = clipRecordOf (reply.response);
    const int id = readId (record[idID]);
    if (id > 0 && id != getAssetId())
        updateAssetFromReply (record, false);
}

void SamplePlayer::handleDownloadReply (ApiReply reply)
{
    if (reply.url.getScheme() != "file")
        return;

    const auto file = absoluteFile (reply.text);
    const bool wasDropped = droppedLinkFiles.removeAllInstancesOf (file) > 0;

    if (file.hasFileExtension (".fx"))
    {
        // By name: the reply walk has filed the preset into the pack it names by now. A preset a
        // load asked for is left to the walk, which loads it only while the deck still waits for
        // it: loaded here, it would replace a state the host handed over, or a preset the user
        // picked, since the deck asked.
        if (wasDropped)
            loadPresetByName (file.getFileNameWithoutExtension(), false);
    }
    else if (file.existsAsFile() && audioFileExtensions().contains (file.getFileExtension().toLowerCase()))
    {
        loadMediaFile (file);
    }
}

juce::Result SamplePlayer::fetchDroppedLink (const juce::URL& link)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    const auto local = localFileForLink (link);
    if (!local.isValid())
        return juce::Result::fail (local.getError());

    const auto started = apiAdaptor->downloadToCache (link);
    if (started.wasOk())
    {
        droppedLinkFiles.removeAllInstancesOf (local.getFile());
        droppedLinkFiles.add (local.getFile());
        if (droppedLinkFiles.size() > maxDroppedLinkFiles)
            droppedLinkFiles.removeRange (0, droppedLinkFiles.size() - maxDroppedLinkFiles);
    }
    return started;
}

// ---- Listeners ---------------------------------------------------------------------------------

void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source == loopRecorder.get())
    {
        // The same hand-over the work timer makes; whichever comes first launches the loop.
        if (loopRecorder->takeFinished())
            launchFinishedLoop();
    }
    else if (source == &clip)
    {
        handleClipChange();
    }
    else if (source != nullptr && source == listenedLibrary)
    {
        handleLibraryChange();
    }
    // The chain's changes reach the views through the frame's change message sent above.
}

void SamplePlayer::handleClipChange()
{
    if (clip.isLoading())
        return;

    // The ends of what loadMediaFile and a new processing rate asked of the clip.
    enum class Asked
    {
        nothing,
        loaded,
        refused
    };
    Asked asked = Asked::nothing;
    bool resetsDeck = false, isOwned = false, isRateReload = false;
    juce::String refusal;
    {
        const juce::ScopedLock sl (handledClipLock);
        if (pendingMediaFile != juce::File())
        {
            if (clip.getFile() == pendingMediaFile && clip.getNumSamples() > 0)
                asked = Asked::loaded;
            else if (refusal = clip.getLoadError (pendingMediaFile); refusal.isNotEmpty())
                asked = Asked::refused;
            resetsDeck = pendingResetsDeck;
            isOwned = pendingIsOwned;
            // Either way the request has ended (a clear or a newer load ends it without a word).
            pendingMediaFile = juce::File();
        }

        if (isRateReloadPending)
        {
            const auto publication = clip.getPublicationCount();
            if (rateReloadPublication == 0 && clip.getFile() == rateReloadFile)
                rateReloadPublication = publication;
            // Only a clip the deck has taken over is the same clip at a new rate: one read at the old
            // rate whose arrival the deck had not yet heard of is still the deck's new load.
            isRateReload = publication == rateReloadPublication && clip.getFile() == rateReloadFile &&
                           handledClipFile == rateReloadFile;
            if (!isRateReload)
            {
                isRateReloadPending = false;
                rateReloadFile = juce::File();
            }
        }
    }

    if (asked == Asked::loaded)
        takeOverLoadedClip (resetsDeck, isOwned);
    else if (asked == Asked::refused)
        showToastMessage (refusal);

    // The same clip at a new rate: its tempo, key, mode and loop stand as they are.
    if (isRateReload && asked != Asked::loaded)
        return;

    // New audio: the next resync must work out the tempo afresh.
    param (resyncIndex)->setPlainValue (0.0f);

    // The clip announces overview builds and writes too; onClipLoaded runs once per loaded file.
    const auto file = clip.getFile();
    bool isNewLoad = false;
    {
        const juce::ScopedLock sl (handledClipLock);
        if (file == juce::File() || clip.getNumSamples() <= 0)
        {
            handledClipFile = juce::File();
        }
        else if (recordingWriteFiles.contains (file))
        {
            // A recording that got its file (startWritingMedia): the same audio, no new load.
            handledClipFile = file;
        }
        else if (file != handledClipFile && !recording.load() && file.existsAsFile() && hasAudio())
        {
            handledClipFile = file;
            recordingWriteFiles.clearQuick();
            isNewLoad = true;
        }
    }

    if (isNewLoad)
        onClipLoaded();
    else
        updateModeSettings();
}

void SamplePlayer::handleLibraryChange()
{
    if (!hasAudio() || !isPreview (clip.getFile()) || !isAssetOwned())
        return;
    // The library learnt that the preview's clip is owned: ask the store for the clip's record,
    // whose link fetches the full clip (once per asset: the reply itself changes the library).
    const int id = getAssetId();
    if (id > 0 && id != libraryOwnedRequestId)
    {
        libraryOwnedRequestId = id;
        apiAdaptor->getAudioInfo (id, false, false);
    }
}

void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);

    if (!tree.hasType (assetID) || !tree.getParent().hasType ("meta") || readId (tree[idID]) == -1)
        return;
    // This runs on whichever thread writes the meta, often several times for one reply; the work
    // timer carries the reaction out once, on the message thread (applyAssetChange).
    if (property == ownedID)
        assetOwnedChanged.store (true);
    assetChangePending.store (true);
}

void SamplePlayer::valueTreeRedirected (juce::ValueTree& tree)
{
    InternalPlugin::valueTreeRedirected (tree);
}

void SamplePlayer::applyAssetChange()
{
    if (assetOwnedChanged.exchange (false))
        checkOwnedFullVersion();
    if (hasAudio() || isLoading())
        return;

    const auto link = getAssetLink();
    if (link.toString (false).isEmpty())
        return;
    if (const auto local = urlToLocalFile (link); local.isNotEmpty())
    {
        if (const juce::File localFile (local); localFile.existsAsFile())
            loadMediaFile (localFile);
        else
            apiAdaptor->downloadToCache (link);
    }
}
