#include "context/MySharedData.h"

#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "content/WebLink.h"
#include "content/ZipInstaller.h"
#include "modulation/AutoMod.h"
#include "hosting/CustomPluginScanner.h"
#include "hosting/InternalEffectFactory.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginListWindow.h"
#include "base/BoundedXmlReader.h"
#include "base/PaletteColours.h"
#include "base/SafeFileStore.h"
#include "base/SharedFolders.h"
#include "base/ThreadChecks.h"
#include "base/UnfinishedReads.h"

#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
struct Holder
{
    juce::SpinLock lock;
    std::weak_ptr<MySharedData> instance;
};

Holder& holder()
{
    static Holder h;
    return h;
}

const juce::Identifier userDataType ("userData");
const juce::Identifier idKey ("id");
const juce::Identifier emailKey ("email");
const juce::Identifier nameKey ("name");
const juce::Identifier userNameKey ("user_name");
const juce::Identifier balanceKey ("balance");
const juce::Identifier directoryKey ("directory");
const juce::Identifier developerAccountsKey ("developerAccounts");

// A recent-MIDI slot: length in the top byte, then status and the two data bytes.
std::uint32_t packMidi (const juce::MidiMessage& m) noexcept
{
    const int size = m.getRawDataSize();
    if (size < 1 || size > 3)
        return 0;
    const auto* d = m.getRawData();
    return ((std::uint32_t) size << 24) | ((std::uint32_t) d[0] << 16) | ((std::uint32_t) (size > 1 ? d[1] : 0) << 8) |
           (std::uint32_t) (size > 2 ? d[2] : 0);
}

juce::MidiMessage unpackMidi (std::uint32_t word)
{
    const int size = (int) (word >> 24);
    const auto b0 = (juce::uint8) ((word >> 16) & 0xff);
    const auto b1 = (juce::uint8) ((word >> 8) & 0xff);
    const auto b2 = (juce::uint8) (word & 0xff);
    if (size == 1)
        return juce::MidiMessage (b0);
    if (size == 2)
        return juce::MidiMessage (b0, b1);
    return juce::MidiMessage (b0, b1, b2);
}

// The crash log's paths, prepared while the program is healthy so that the crash handler need not
// build them. The user root is fixed for the life of the process.
constexpr size_t maxCrashPath = 4096;
char crashLogPath[maxCrashPath] = {};
char crashLogTempPath[maxCrashPath] = {};
char crashLogText[65536] = {};

void prepareCrashLogPaths()
{
    const auto path = MySharedData::getCrashLogFile().getFullPathName().toStdString();
    const auto temp = path + ".writing";
    if (temp.size() >= maxCrashPath)
        return;
    std::memcpy (crashLogTempPath, temp.c_str(), temp.size() + 1);
    std::memcpy (crashLogPath, path.c_str(), path.size() + 1);
}

// A library whose menus head their artist groups with the look and feel's icons.
std::unique_ptr<LibraryManager> makeLibraryManager()
{
    auto manager = std::make_unique<LibraryManager>();
    manager->menuIconSource = [] (int iconNumber) -> std::unique_ptr<juce::Drawable>
    { return PaletteColours::copyIcon (iconNumber); };
    return manager;
}

// Fills the list from a stored "KNOWNPLUGINS" element in the stored order. JUCE 7's recreateFromXml
// adds each entry at the front of the list, which would turn the stored order round at every start;
// the entries are added last first instead.
void readKnownPlugins (juce::KnownPluginList& list, const juce::XmlElement& xml)
{
    list.clear();
    list.clearBlacklistedFiles();
    juce::Array<juce::PluginDescription> stored;
    for (auto* e : xml.getChildIterator())
    {
        juce::PluginDescription d;
        if (e->hasTagName ("BLACKLISTED"))
            list.addToBlacklist (e->getStringAttribute ("id"));
        else if (d.loadFromXml (*e))
            stored.add (d);
    }
    for (int i = stored.size(); --i >= 0;)
        list.addType (stored.getReference (i));
}

} // namespace

// The content client's stand-in for a user who is not logged in, so both compare alike.
const juce::String MySharedData::notLoggedInEmail (API_Adaptor::anonymousEmail);

// ---- Holder ------------------------------------------------------------------------------------

std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    if (auto live = h.instance.lock())
        return live;

    // Built inside the lock, so two threads never make two instances. The constructor must not
    // ask for the instance (the spin lock is not re-entrant).
    std::shared_ptr<MySharedData> fresh (new MySharedData());
    h.instance = fresh;

    // Change listeners belong to the message thread; an instance made elsewhere gets them there.
    if (!ThreadChecks::isMessageThread() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (
            [weak = std::weak_ptr<MySharedData> (fresh)]
            {
                if (auto live = weak.lock())
                    live->attachMessageThreadListeners();
            });
    return fresh;
}

void MySharedData::attachMessageThreadListeners()
{
    if (listenersAttached)
        return;
    listenersAttached = true;
    knownPlugins.addChangeListener (this);
}

std::shared_ptr<MySharedData> MySharedData::getExisting()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    return h.instance.lock();
}

// ---- Construction ------------------------------------------------------------------------------

MySharedData::MySharedData()
{
    const auto placeholder = packMidi (juce::MidiMessage::noteOn (1, 1, 1.0f));
    for (auto& slot : recentMidi)
        slot.store (placeholder, std::memory_order_relaxed);

    const bool inAuval = isRunningInAuval();
    if (!inAuval)
        contentDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    // The command manager and the library belong to the message thread; an instance made elsewhere
    // has no commands and makes its library on first use.
    if (!inAuval && ThreadChecks::isMessageThread())
    {
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
        commandManager->registerAllCommandsForTarget (this);
        commandManager->setFirstCommandTarget (this);
    }
    // First of the managers, as the one that writes the library files.
    if (ThreadChecks::isMessageThread())
        libraryManager = makeLibraryManager();

    // The look and feel belongs to the message thread; processors and strips install it from there
    // when the instance was first made elsewhere.
    if (!inAuval && ThreadChecks::isMessageThread())
        installStyleSheet();

#if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
#endif
#if JUCE_PLUGINHOST_VST
    formatManager.addFormat (new juce::VSTPluginFormat());
#endif

    // Probes run in a worker process in the standalone program, so a crashing plug-in cannot take
    // it down; inside a host they run in process.
    knownPlugins.setCustomScanner (std::make_unique<CustomPluginScanner>());

    // Before anything is read: a file that ended an earlier start while it was read is not read again.
    UnfinishedReads::setAsideUnfinished();
    loadKnownPlugins();

    prepareCrashLogPaths();
    juce::SystemStats::setApplicationCrashHandler (&MySharedData::writeCrashLog);

    if (ThreadChecks::isMessageThread())
        attachMessageThreadListeners();

    userData.addListener (this);
    loadUserData();
    // The library's client buys and searches for the account too: it reads the one shared account
    // tree like every processor's client (bound only now, as loading replaced the tree).
    if (libraryManager != nullptr)
        libraryManager->apiAdaptor.setUserData (userData);

    for (const auto& problem : installPendingZips (userRootFolder()))
        juce::Logger::writeToLog (problem);
    clearStaleUpdates (userUpdatesFolder(), juce::RelativeTime::minutes (10));

    edgeFadeMask = makeEdgeFadeMask();

    greyNoise = juce::Image (juce::Image::SingleChannel, 256, 256, true);
    juce::Random random;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const auto grey = (juce::uint8) random.nextInt (256);
            greyNoise.setPixelAt (x, y, juce::Colour (grey, grey, grey));
        }
}

MySharedData::~MySharedData()
{
    // The library writes its files and stops its threads before anything it may use goes.
    libraryManager.reset();

    // A list change that has not reached the writer yet is written now. Listeners are detached
    // only on the message thread; elsewhere the list and its listener list go together.
    if (listenersAttached && ThreadChecks::isMessageThread())
        knownPlugins.removeChangeListener (this);
    userData.removeListener (this);
    // Added or removed children are saved only here (property changes were saved as they came).
    saveUserData();
    if (deviceManager != nullptr)
    {
        deviceManager->removeChangeListener (this);
        deviceManager.reset();
    }
    if (auto xml = knownPlugins.createXml(); xml != nullptr && xml->toString() != lastSavedKnownPlugins)
        saveKnownPlugins();

    edgeFadeMask = {};
    greyNoise = {};
    commandManager.reset();
}

juce::Image MySharedData::makeEdgeFadeMask()
{
    juce::Image mask (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (mask);
    for (int i = 0; i < 10; ++i)
    {
        const float opacity = std::pow ((float) (i + 1) / 10.0f, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (opacity));
        const float inset = 1.5f * (float) i;
        const float size = 128.0f - 3.0f * (float) i;
        g.fillRoundedRectangle (inset, inset, size, size, 24.0f - (float) i);
    }
    return mask;
}

// ---- Rate, block size, bar length --------------------------------------------------------------

void MySharedData::setSampleRateAndBlockSize (double newSampleRate, int newBlockSize) noexcept
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    blockSize.store (newBlockSize, std::memory_order_relaxed);
}

int MySharedData::getSamplesPerBar() const
{
    double rate = getSampleRate();
    if (!(rate > 0.0) || !std::isfinite (rate))
        rate = 44100.0;

    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    if (auto position = playHead.getPosition())
    {
        if (auto known = position->getBpm(); known.hasValue() && std::isfinite (*known) && *known > 0.0)
            bpm = juce::jlimit (20.0, 999.0, *known);
        if (auto sig = position->getTimeSignature())
        {
            numerator = juce::jlimit (2, 20, sig->numerator);
            if (sig->denominator > 0)
                denominator = juce::jlimit (1, 64, sig->denominator);
        }
    }

    const double quarterNotes = (double) numerator * 4.0 / (double) denominator;
    return (int) (60.0 / bpm * quarterNotes * rate);
}

// ---- Account -----------------------------------------------------------------------------------

int MySharedData::getUserId() const
{
    return userData.hasProperty (idKey) ? (int) userData.getProperty (idKey) : -1;
}

juce::String MySharedData::getUserEmail() const
{
    return userData.hasProperty (emailKey) ? userData.getProperty (emailKey).toString() : notLoggedInEmail;
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty (nameKey))
        return userData.getProperty (nameKey).toString();
    return userData.getProperty (userNameKey, juce::String()).toString();
}

bool MySharedData::hasDeveloperRights()
{
    if (!isLoggedIn())
        return false;
    const auto email = getUserEmail().trim();
    const auto setting = getAppSettings ("Parvane").getProperty (developerAccountsKey, juce::String()).toString();
    auto identities = juce::StringArray::fromTokens (setting, ", ", "");
    identities.removeEmptyStrings();
    for (const auto& identity : identities)
        if (email.equalsIgnoreCase (identity.trim()))
            return true;
    return false;
}

void MySharedData::logout()
{
    userDataBusy = true;
    userData.removeAllProperties (nullptr);
    userData.removeAllChildren (nullptr);
    userDataBusy = false;
    saveUserData();
}

void MySharedData::mergeUserInfo (const juce::ValueTree& reply)
{
    if (!reply.isValid())
        return;
    // One write for the whole reply rather than one per property.
    userDataBusy = true;
    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto key = reply.getPropertyName (i);
        userData.setProperty (key, reply.getProperty (key), nullptr);
    }
    for (const auto& child : reply)
    {
        auto copy = child.createCopy();
        auto existing = userData.getChildWithName (child.getType());
        if (existing.isValid())
        {
            const int index = userData.indexOf (existing);
            userData.removeChild (index, nullptr);
            userData.addChild (copy, index, nullptr);
        }
        else
        {
            userData.appendChild (copy, nullptr);
        }
    }
    userDataBusy = false;
    saveUserData();
}

void MySharedData::setBalance (double balance)
{
    userData.setProperty (balanceKey, balance, nullptr);
}

void MySharedData::loadUserData()
{
    const auto file = userSettingsFolder().getChildFile ("user");
    auto loaded = SafeFileStore::readTree (file, userDataType);

    userDataBusy = true;
    // Assignment keeps this object's listener on the tree.
    userData = loaded.isValid() ? loaded : juce::ValueTree (userDataType);
    userDataBusy = false;

    const auto directory = userData.getProperty (directoryKey, juce::String()).toString();
    if (juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        contentDirectory = juce::File (directory);
}

bool MySharedData::saveUserData()
{
    userDataBusy = true;
    userData.setProperty (directoryKey, contentDirectory.getFullPathName(), nullptr);
    userDataBusy = false;
    // The account file holds the account's e-mail and profile: its owner's alone.
    return SafeFileStore::writeTree (userSettingsFolder().getChildFile ("user"), userData, true);
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (userDataBusy)
        return;
    if (tree == userData || tree.isAChildOf (userData))
        saveUserData();
}

// ---- Settings ----------------------------------------------------------------------------------

juce::File MySharedData::getSettingsFile (const juce::String& name)
{
    return userSettingsFolder().getChildFile (juce::File::createLegalFileName (name) + ".settings");
}

juce::ValueTree MySharedData::getAppSettings (const juce::String& name)
{
    const juce::Identifier type (name.isNotEmpty() ? name : juce::String ("Settings"));
    auto child = allSettings.getChildWithName (type);
    if (child.isValid())
        return child;

    child = juce::ValueTree (type);
    if (auto stored = SafeFileStore::readTree (getSettingsFile (name), type); stored.isValid())
        child.copyPropertiesAndChildrenFrom (stored, nullptr);
    allSettings.appendChild (child, nullptr);
    return child;
}

bool MySharedData::saveAppSettings (const juce::String& name)
{
    return SafeFileStore::writeTree (getSettingsFile (name), getAppSettings (name));
}

// ---- Live processors and selection -------------------------------------------------------------

bool MySharedData::isRunningInAuval()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getFileName()
        .containsIgnoreCase ("auval");
}

void MySharedData::installStyleSheet()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (isRunningInAuval())
        return;
    PaletteColours::install();
}

void MySharedData::registerPlugin (ObjectWithParamArray* owner)
{
    if (owner == nullptr || isRunningInAuval())
        return;
    const juce::ScopedLock lock (livePluginsLock);
    livePlugins.addIfNotAlreadyThere (owner);
}

void MySharedData::unregisterPlugin (ObjectWithParamArray* owner)
{
    const juce::ScopedLock lock (livePluginsLock);
    livePlugins.removeAllInstancesOf (owner);
    livePlugins.minimiseStorageOverheads();
}

bool MySharedData::isRegistered (ObjectWithParamArray* owner) const
{
    const juce::ScopedLock lock (livePluginsLock);
    return livePlugins.contains (owner);
}

void MySharedData::setSelectedPlugin (InternalPlugin* plugin)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    selectedPlugin = plugin;

    // Walked under the lock: processors are registered and unregistered from other threads.
    const juce::ScopedLock lock (livePluginsLock);
    for (auto* owner : livePlugins)
        if (auto* p = dynamic_cast<InternalPlugin*> (owner))
            p->selectionChanged();
}

InternalPlugin* MySharedData::getSelectedPlugin() const
{
    return selectedPlugin.get();
}

juce::String MySharedData::getSelectedPluginName() const
{
    if (auto* p = selectedPlugin.get())
        return p->getName();
    return {};
}

void MySharedData::setSelectedModulator (AutoMod* modulator)
{
    if (selectedModulator.get() == modulator)
        return;
    selectedModulator = modulator;
    sendChangeMessage();
}

void MySharedData::clearSelectedModulatorQuietly()
{
    selectedModulator = nullptr;
}

AutoMod* MySharedData::getSelectedModulator() const
{
    return selectedModulator.get();
}

void MySharedData::setLastTouchedParameter (MidiParam* parameter)
{
    lastTouchedParameter = parameter;
}

MidiParam* MySharedData::getLastTouchedParameter() const
{
    return lastTouchedParameter.get();
}

// ---- Known plug-ins ----------------------------------------------------------------------------

juce::File MySharedData::getKnownPluginsFile()
{
    return userRootFolder().getChildFile ("plugins.xml");
}

void MySharedData::loadKnownPlugins()
{
    const auto file = getKnownPluginsFile();
    if (file.existsAsFile() && file.getSize() > 0)
    {
        juce::String problem;
        std::unique_ptr<juce::XmlElement> xml;
        {
            const UnfinishedReads::Scope reading (file);
            xml = BoundedXmlReader::readElement (file, &problem);
        }
        if (xml != nullptr && xml->hasTagName ("KNOWNPLUGINS"))
            readKnownPlugins (knownPlugins, *xml);
        else
            juce::Logger::writeToLog ("Known plug-ins list set aside (" +
                                      (xml == nullptr ? problem : juce::String ("no KNOWNPLUGINS list")) +
                                      "): " + SafeFileStore::setAside (file).getFileName());
    }
    // Nobody listens yet, so these additions post no change message.
    addNativeEffectDescriptions (knownPlugins);
    if (auto xml = knownPlugins.createXml())
        lastSavedKnownPlugins = xml->toString();
}

void MySharedData::resetKnownPlugins()
{
    knownPlugins.clear();
    addNativeEffectDescriptions (knownPlugins);
}

bool MySharedData::saveKnownPlugins()
{
    auto xml = knownPlugins.createXml();
    if (xml == nullptr)
        return false;
    const auto text = xml->toString();
    if (!SafeFileStore::writeAtomically (getKnownPluginsFile(), text))
        return false;
    lastSavedKnownPlugins = text;
    return true;
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins)
    {
        saveKnownPlugins();
        return;
    }

    if (deviceManager != nullptr && source == deviceManager.get())
    {
        const auto setup = deviceManager->getAudioDeviceSetup();
        if (setup.sampleRate <= 0.0)
            return; // no device
        setSampleRateAndBlockSize (setup.sampleRate, setup.bufferSize);

        auto xml = deviceManager->createStateXml();
        const auto name = getDeviceSettingsName();
        if (xml == nullptr || name.isEmpty())
            return;
        getAppSettings (name).setProperty ("audioDevice", xml->toString(), nullptr);
        saveAppSettings (name);
    }
}

juce::String MySharedData::getDeviceSettingsName() const
{
    // The program's own name first: the device is opened at start, before any processor is
    // selected, and kept whenever it changes, while a deck (a "Sample Player") is selected. One name
    // for both is what brings the user's device back.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        if (const auto name = app->getApplicationName(); name.isNotEmpty())
            return name;
    return getSelectedPluginName();
}

juce::AudioDeviceManager& MySharedData::getAudioDeviceManager()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }
    return *deviceManager;
}

void MySharedData::initAudioDevice (int numInputs, int numOutputs)
{
    auto& manager = getAudioDeviceManager();
    if (auto* device = manager.getCurrentAudioDevice())
    {
        if (numInputs < 0)
            numInputs = device->getActiveInputChannels().countNumberOfSetBits();
        if (numOutputs < 0)
            numOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    }
    numInputs = numInputs < 0 ? 1 : numInputs;
    numOutputs = numOutputs < 0 ? 2 : numOutputs;

    if (numInputs > 0 && !juce::RuntimePermissions::isGranted (juce::RuntimePermissions::recordAudio))
    {
        juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [] (bool) {});
        numInputs = 0;
    }

    const auto name = getDeviceSettingsName();
    if (name.isNotEmpty())
    {
        const auto saved = getAppSettings (name).getProperty ("audioDevice", juce::String()).toString();
        if (auto xml = BoundedXmlReader::readElement (saved))
            manager.initialise (numInputs, numOutputs, xml.get(), true);
    }
    if (manager.getCurrentAudioDevice() == nullptr)
        manager.initialise (numInputs, numOutputs, nullptr, true);

    const auto setup = manager.getAudioDeviceSetup();
    if (setup.sampleRate > 0.0)
        setSampleRateAndBlockSize (setup.sampleRate, setup.bufferSize);
}

juce::Array<juce::PluginDescription> MySharedData::getEffectDescriptions() const
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& d : knownPlugins.getTypes())
        if (!d.isInstrument)
            result.add (d);
    return result;
}

juce::Array<juce::PluginDescription> MySharedData::getInstrumentDescriptions() const
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& d : knownPlugins.getTypes())
        if (d.isInstrument)
            result.add (d);
    return result;
}

// ---- Recent MIDI -------------------------------------------------------------------------------

void MySharedData::recordRecentMidi (const juce::MidiMessage& message) noexcept
{
    const auto word = packMidi (message);
    if (word == 0)
        return;
    // Each writer claims its own slot, so two instances' audio threads never write one word half.
    const auto index = recentMidiCount.fetch_add (1, std::memory_order_acq_rel);
    recentMidi[(size_t) (index % recentMidiSize)].store (word, std::memory_order_release);
}

juce::Array<juce::MidiMessage> MySharedData::getRecentMidi() const
{
    return readRecentMidi (false);
}

juce::Array<juce::MidiMessage> MySharedData::getReceivedMidi() const
{
    return readRecentMidi (true);
}

juce::Array<juce::MidiMessage> MySharedData::readRecentMidi (bool receivedOnly) const
{
    juce::Array<juce::MidiMessage> result;
    const auto next = recentMidiCount.load (std::memory_order_acquire);
    // Until the ring has gone round once, its oldest slots still hold the placeholders it was
    // filled with; they come first in the oldest-first order.
    const int placeholders = next >= (std::uint64_t) recentMidiSize ? 0 : recentMidiSize - (int) next;
    for (int i = receivedOnly ? placeholders : 0; i < recentMidiSize; ++i)
    {
        const auto word =
            recentMidi[(size_t) ((next + (std::uint64_t) i) % recentMidiSize)].load (std::memory_order_acquire);
        if (word != 0)
            result.add (unpackMidi (word));
    }
    return result;
}

// ---- Content library ---------------------------------------------------------------------------

LibraryManager& MySharedData::getLibraryManager()
{
    if (libraryManager == nullptr)
    {
        libraryManager = makeLibraryManager();
        libraryManager->apiAdaptor.setUserData (userData);
    }
    return *libraryManager;
}

// ---- Commands ----------------------------------------------------------------------------------

const char* const MySharedData::productsPageUrl = "https://quenmoor.example/products/";

std::function<bool (const juce::URL&)>& MySharedData::pageOpener()
{
    // Never launchInDefaultBrowser: on Linux it builds a shell command line from the address.
    static std::function<bool (const juce::URL&)> opener = [] (const juce::URL& url)
    { return WebLink::open (url.toString (true)); };
    return opener;
}

void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand, downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        // The window owns itself and keeps this instance alive while it is open.
        new PluginListWindow (formatManager, knownPlugins, getInstance());
        return true;
    }
    if (info.commandID == downloadPluginsCommand)
    {
        if (auto& open = pageOpener())
            open (juce::URL (productsPageUrl));
        return true;
    }
    return false;
}

// ---- Crash log ---------------------------------------------------------------------------------

juce::File MySharedData::getCrashLogFile()
{
    return userRootFolder().getChildFile ("crashLog");
}

void MySharedData::writeCrashLog (void*)
{
    if (crashLogPath[0] == 0)
        return;

    const auto trace = juce::SystemStats::getStackBacktrace().trim();
    if (trace.isEmpty())
        return;

    // 8-bit text with CRLF line ends, built in a fixed buffer.
    size_t length = 0;
    const size_t capacity = sizeof (crashLogText) - 2;
    for (auto p = trace.getCharPointer(); !p.isEmpty() && length < capacity;)
    {
        const auto c = p.getAndAdvance();
        if (c == '\r')
            continue;
        if (c == '\n')
        {
            crashLogText[length++] = '\r';
            crashLogText[length++] = '\n';
        }
        else
        {
            crashLogText[length++] = (char) (c < 0x80 ? c : '?');
        }
    }

    // Plain system calls: written to a temporary name, then renamed over the old log, so the client
    // never uploads half a log.
    const int fd = ::open (crashLogTempPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    size_t written = 0;
    while (written < length)
    {
        const auto n = ::write (fd, crashLogText + written, length - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    ::fsync (fd);
    ::close (fd);
    if (written == length)
        ::rename (crashLogTempPath, crashLogPath);
    else
        ::unlink (crashLogTempPath);
}

// ---- Dropped packs and updates -----------------------------------------------------------------

juce::StringArray MySharedData::installPendingZips (const juce::File& root)
{
    juce::StringArray problems;
    for (const auto& zipFile : root.findChildFiles (juce::File::findFiles, false, "*.zip"))
    {
        // Only the lower-case extension: a ".ZIP" is left alone.
        if (zipFile.getFileExtension() != ".zip" || !zipFile.existsAsFile())
            continue;

        // Checked, unpacked aside and moved into place as a whole: a refused or failed pack changes
        // nothing in the root.
        if (const auto result = ZipInstaller::installPack (zipFile, root); result.failed())
        {
            problems.add (result.getErrorMessage());
            continue;
        }

        // Installed once: kept aside under a name that is not looked at again.
        auto done = root.getChildFile (zipFile.getFileName() + ".installed");
        if (done.exists())
            done = done.getNonexistentSibling (false);
        if (!zipFile.moveFileTo (done))
            problems.add ("Could not set the installed pack " + zipFile.getFullPathName() + " aside");
    }
    return problems;
}

void MySharedData::clearStaleUpdates (const juce::File& folder, juce::RelativeTime minAge)
{
    // A linked folder leads elsewhere: deleting through it would remove files that were never
    // downloaded here.
    if (folder.isSymbolicLink())
    {
        juce::Logger::writeToLog ("Stale updates left alone: " + folder.getFullPathName() + " is a link.");
        return;
    }
    const auto cutOff = juce::Time::getCurrentTime() - minAge;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        // Only downloads land here, and a download is never a link: whatever a link names is not ours.
        if (file.isSymbolicLink())
            continue;
        if (file.getLastModificationTime() < cutOff)
            file.deleteFile();
    }
}
