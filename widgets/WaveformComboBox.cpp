/*
 * Lists wave shapes as icons traced from the tables of a private generator. A first size or
 * changed settings make the generator render, its change message comes back, and the icons are
 * rebuilt from the finished tables. The box listens to the generator from construction to
 * destruction and builds no icons until it has a size.
 */
#include "widgets/WaveformComboBox.h"

#include "widgets/StyleSheet.h"

#include <cmath>

WaveformComboBox::WaveformComboBox (juce::String name)
    : QM_IconComboBox (name)
    , generator (std::make_unique<WaveGenerator>())
{
    generator->addChangeListener (this);
}

WaveformComboBox::~WaveformComboBox()
{
    // Unregistering comes first, so the generator is destroyed with no pointer left to this box.
    generator->removeChangeListener (this);
    generator.reset();
}

void WaveformComboBox::copyWaveSettings (WaveGenerator& source)
{
    auto& own = *generator;
    if (source.skew.load() != own.skew.load())
    {
        own.skew = source.skew.load();
        own.rerender();
    }
    if (const float angle = source.getPhaseAngleTarget(); angle != own.getPhaseAngleTarget())
        own.setPhaseAngleTarget (angle);
    if (source.stereo.load() != own.stereo.load())
        own.stereo = source.stereo.load();
    if (source.hardSync.load() != own.hardSync.load())
        own.hardSync = source.hardSync.load();
    // The tone offset is kept in semitones already.
    if (source.getToneOffset() != own.getToneOffset())
    {
        own.setToneOffset (source.getToneOffset());
        own.rerender();
    }
    // Each setting starts a render of the icons: the generator's change messages come far more
    // often than the limit changes.
    if (source.getOvertoneLimit() != own.getOvertoneLimit())
        own.setOvertoneLimit (source.getOvertoneLimit());
}

void WaveformComboBox::resized()
{
    limitHeight();
    // Tables that are already finished give icons at once; otherwise the change message of the
    // render requested here brings them. A later resize keeps the icons it has.
    if (getNumIcons() == 0)
    {
        rebuildWaveIcons();
        generator->rerender();
    }
    repaint();
}

void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == generator.get())
        rebuildWaveIcons();
}

juce::Path WaveformComboBox::makeWavePath (const std::vector<float>& table, int width, int height)
{
    juce::Path path;
    const int length = (int) table.size();
    if (length <= 0)
        return path;

    for (int x = 0; x < width; ++x)
    {
        // The cast happens before the remainder, so the position wraps as a whole number. With
        // 1000 samples over a width of 300, x = 0 reads sample 750, x = 50 reaches 1000 and wraps
        // to 0, and x = 299 reaches 2245 and wraps to 245.
        const int index = (int) ((float) length * 1.5f * (float) x / (float) width + (float) length * 0.75f) % length;
        const float y = -(float) height * table[(size_t) index];
        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }

    const auto bounds = path.getBounds();
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && bounds.getHeight() < 0.1f)
    {
        path.startNewSubPath (0.0f, -0.05f * bounds.getWidth());
        path.lineTo (0.0f, 0.05f * bounds.getWidth());
    }
    return path;
}

void WaveformComboBox::rebuildWaveIcons()
{
    if (getWidth() == 0 || getHeight() == 0 || generator->isRenderPending())
        return;

    // Shape 0 is checked before clearIcons, so a generator without tables leaves the old icons in
    // place.
    const auto first = generator->getRenderedShape (0);
    if (first.empty())
        return;

    // The ids are cleared with the icons: each rebuild lists the six items afresh, so ids and icons
    // stay one to one however often the generator renders.
    clearIcons();

    juce::DrawablePath shape;
    shape.setStrokeFill (juce::Colours::lightgrey);
    shape.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
    shape.setStrokeThickness (3.0f);
    for (int k = 0; k < 5; ++k)
    {
        shape.setPath (makeWavePath (generator->getRenderedShape (k), getWidth(), getHeight()));
        // Ids run one ahead of the shape index: shapes 0 to 4 get 1 to 5, and noise takes 6.
        addIcon (shape, k + 1);
    }

    juce::DrawablePath noise;
    // If the look has no such icon the path stays empty, but item 6 is still added.
    if (auto icon = StyleSheet::copyDefaultIcon (StyleSheet::noiseIcon))
        noise.setPath (icon->getPath());
    noise.setStrokeFill (juce::Colours::lightgrey);
    noise.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
    noise.setStrokeThickness (1.5f);
    addIcon (noise, 6);
    repaint();
}
