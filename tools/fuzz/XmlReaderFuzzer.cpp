// libFuzzer target of BoundedXmlReader. Whatever the bytes, the reader ends without a fault; its two
// forms agree; a tree it gives, saved as a state is saved, reads back; and a text JUCE's reader can
// be asked about safely reads as JUCE's reader reads it: a text both accept gives the very element,
// one JUCE's reader accepts is refused only for a reason the reader gives on purpose.
//
// JUCE's reader is asked only about short texts (its recursion then stays shallow) that can send it
// neither round for ever (text that starts with a processing instruction) nor into a document type's
// entities.

#include "base/BoundedTreeReader.h"
#include "base/BoundedXmlReader.h"
#include "support/ReaderAnswers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using parvane::test::bytesOf;

bool hasAttributeNamedOnlyBase64 (const juce::XmlElement& element)
{
    if (element.hasAttribute ("base64:"))
        return true;
    for (const auto* child : element.getChildIterator())
        if (hasAttributeNamedOnlyBase64 (*child))
            return true;
    return false;
}

[[noreturn]] void report (const juce::String& what)
{
    std::fprintf (stderr, "XML reader fuzzer: %s\n", what.toRawUTF8());
    std::abort();
}

// JUCE's reader steps over the end of a text whose last hexadecimal reference runs to its end.
bool endsInAHexadecimalReference (const juce::String& text)
{
    const auto at = juce::jmax (text.lastIndexOf ("&#x"), text.lastIndexOf ("&#X"));
    return at >= 0 && text.substring (at + 3).containsOnly ("0123456789abcdefABCDEF");
}

// Only UTF-8 without a null character: JUCE's reader steps past the end of a text on a damaged
// sequence, and past a null character inside it (the reader refuses the one and ends at the other).
bool canAskJuce (const std::uint8_t* data, std::size_t size, const juce::String& text)
{
    if (size > 4096 || std::memchr (data, 0, size) != nullptr)
        return false;
    juce::String problem;
    if (!BoundedXmlReader::readTree (text, &problem).isValid() && problem.contains ("UTF-8"))
        return false;
    // JUCE's reader reads an entity that starts with "<" as a text of its own, and steps past that
    // text's end as past any other's (the reader refuses such an entity).
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.contains ("&<") || endsInAHexadecimalReference (text))
        return false;
    const auto firstTagEnd = text.indexOfChar ('>');
    return firstTagEnd < 0 || text.indexOf (firstTagEnd, "<?") < 0;
}

// What the reader refuses on purpose, where JUCE's reader reads on (see BoundedXmlReader.h).
bool isPurposeful (const juce::String& problem)
{
    for (const auto* reason :
         { "nested deeper", "more than", "too many attributes", "entity", "named twice", "outside Unicode" })
        if (problem.contains (reason))
            return true;
    return false;
}

// JUCE's reader forgets a fatal error when a later escape or entity it cannot read sets its
// last error again (as one it carries on from), and then accepts the text.
bool isForgottenByJuce (const juce::String& juceError)
{
    for (const auto* softError : { "unknown entity", "illegal escape sequence", "unexpected end of input" })
        if (juceError == softError)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // Small limits meet every limit; the default ones read what JUCE's reader reads.
    BoundedXmlReader::Limits small;
    small.maxDepth = 8;
    small.maxElements = 64;
    small.maxAttributes = 64;
    small.maxAttributesPerElement = 8;
    small.maxAttributeSearches = 64;
    small.maxDistinctNames = 32;
    for (const auto& limits : { small, BoundedXmlReader::Limits() })
    {
        juce::String treeProblem, elementProblem;
        const auto tree = BoundedXmlReader::readTree (text, &treeProblem, limits);
        const auto element = BoundedXmlReader::readElement (text, &elementProblem, limits);
        if (tree.isValid() && element == nullptr)
            report ("a tree of a text refused as an element: " + elementProblem);
        // A tree takes a binary attribute's text apart, an element keeps it as it is.
        if (!tree.isValid() && element != nullptr && !treeProblem.contains ("named twice") &&
            !treeProblem.contains ("claims more bytes"))
            report ("an element of a text refused as a tree: " + treeProblem);
        // An attribute named "base64:" and nothing more is a text property of the tree, where
        // juce::ValueTree::fromXml makes a property without a name of it.
        if (tree.isValid() && !hasAttributeNamedOnlyBase64 (*element) &&
            !(bytesOf (tree) == bytesOf (juce::ValueTree::fromXml (*element))))
            report ("a tree that is not the element's");
        if (element == nullptr && elementProblem.isEmpty())
            report ("refused without a reason");
        // A state holding the tree is one the program reads back.
        if (tree.isValid())
        {
            const auto bytes = bytesOf (tree);
            juce::String stateProblem;
            if (!BoundedTreeReader::read (bytes.getData(), bytes.getSize(), &stateProblem,
                                          BoundedTreeReader::defaultMaxBytes, limits.maxDepth)
                     .isValid())
                report ("a tree whose state does not read back: " + stateProblem);
        }
    }

    juce::String problem;
    const auto read = BoundedXmlReader::readElement (text, &problem);
    if (canAskJuce (data, size, text))
    {
        juce::XmlDocument document (text);
        const auto expected = document.getDocumentElement();
        if (read != nullptr && expected == nullptr)
            report ("accepted what JUCE's reader refuses (" + document.getLastParseError() + ")");
        if (read != nullptr && !read->isEquivalentTo (expected.get(), false))
            report ("an element other than JUCE's reader's");
        if (read == nullptr && expected != nullptr && !isPurposeful (problem) &&
            !isForgottenByJuce (document.getLastParseError()))
            report ("refused what JUCE's reader reads: " + problem);
    }
    return 0;
}
