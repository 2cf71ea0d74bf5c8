/*
 * Keeps the sheets in a function-local static, built on first use, so registrations in any file's
 * static initialisation find it ready.
 */
#include "SnapshotSheet.h"

std::vector<SnapshotSheet>& SnapshotSheet::all()
{
    static std::vector<SnapshotSheet> sheets;
    return sheets;
}

SnapshotSheet::Registration::Registration (const juce::String& name, int width, int height, Factory create)
{
    all().push_back ({ name, width, height, std::move (create) });
}
