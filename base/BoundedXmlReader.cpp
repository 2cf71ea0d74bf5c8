#include "base/BoundedXmlReader.h"

#include "base/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
using CharPointer = juce::String::CharPointerType;

constexpr std::string_view base64Prefix = "base64:";

// JUCE's binary encoding states the block's size before a dot, and JUCE's decoder reserves that
// size before it reads a character: a claim of more bytes than the characters after the dot could
// hold (or of a negative number of them) would reserve gigabytes for a few bytes of text, or end
// the program.
bool claimsNoMoreThanItHolds (const juce::String& encoded)
{
    const auto dot = encoded.indexOfChar ('.');
    if (dot < 0)
        return true; // not JUCE's encoding: JUCE's decoder refuses it before reserving anything
    const auto claimed = encoded.substring (0, dot).getIntValue();
    const auto numChars = (juce::int64) (encoded.length() - dot - 1);
    return claimed >= 0 && (juce::int64) claimed <= numChars * 6 / 8;
}

// The characters of element and attribute names, as JUCE's reader takes them: letters and digits of
// every script, "_", "-", ":" and ".", a digit or "-" first as well.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    return ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
               ? ((legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0)
               : (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.');
}

// JUCE's string functions take their text for valid UTF-8: some of them measure a text by what it
// decodes to and copy its bytes, so a sequence that decodes to a null character, or one cut short,
// makes them write past what they measured.
bool isUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const juce::uint8*> (text);
    const auto* const end = p + numBytes;
    while (p < end)
    {
        const auto lead = *p++;
        if (lead < 0x80)
            continue;
        int numFollowing = 0;
        juce::uint32 c = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            numFollowing = 1;
            c = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            numFollowing = 2;
            c = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            numFollowing = 3;
            c = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false;
        }
        if (end - p < numFollowing)
            return false;
        for (int i = 0; i < numFollowing; ++i)
        {
            const auto following = *p++;
            if ((following & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (following & 0x3fu);
        }
        if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
    }
    return true;
}

CharPointer findEndOfToken (CharPointer p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

std::string_view bytesBetween (CharPointer start, CharPointer end) noexcept
{
    return { start.getAddress(), (size_t) (end.getAddress() - start.getAddress()) };
}

void appendCharacter (std::string& text, juce::juce_wchar c)
{
    if ((juce::uint32) c < 0x80)
    {
        text.push_back ((char) c);
        return;
    }
    char bytes[4];
    juce::CharPointer_UTF8 end (bytes);
    end.write (c);
    text.append (bytes, (size_t) (end.getAddress() - bytes));
}

juce::String toJuceString (std::string_view utf8)
{
    return { juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size()) };
}

// As juce::String::containsNonWhitespaceChars.
bool holdsNonWhitespace (std::string_view utf8) noexcept
{
    for (juce::CharPointer_UTF8 p (utf8.data()); p.getAddress() < utf8.data() + utf8.size();)
        if (!juce::CharacterFunctions::isWhitespace (p.getAndAdvance()))
            return true;
    return false;
}

// JUCE's XML reader (juce::XmlDocument) step for step, with the recursion taken out: an element whose
// children follow is pushed on a stack of the reader's own and popped at its closing tag, so the
// machine's stack never grows with the text. Every limit is checked where the element, attribute or
// name is met. Where JUCE's reader would go on for ever or expand entities it cannot bound, it is
// refused instead (see BoundedXmlReader.h); everything else reads as JUCE's reader reads it.
class Reader
{
public:
    enum class Kind
    {
        tree,
        element
    };

    Reader (Kind kindToBuild, const BoundedXmlReader::Limits& limitsToApply)
        : kind (kindToBuild)
        , limits (limitsToApply)
    {
    }

    bool read (const juce::String& text)
    {
        const auto numBytes = std::strlen (text.toRawUTF8());
        if (numBytes > limits.maxBytes)
            return fail (juce::String ((juce::int64) numBytes) + " bytes, more than the " +
                         juce::String ((juce::int64) limits.maxBytes) + " allowed");
        if (!isUtf8 (text.toRawUTF8(), numBytes))
            return fail ("a text that is not UTF-8");

        input = text.getCharPointer();
        if (input.isEmpty())
            return fail ("not enough input");

        skipNextWhiteSpace();
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return fail ("malformed header");
            input = headerEnd + 2;
            skipNextWhiteSpace();
        }
        // JUCE's reader expands the entities a declaration defines, one inside another, without a bound.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return fail ("a document type declaration");

        bool hasChildren = false;
        if (!readElementHead (hasChildren))
            return problem.isEmpty() ? fail ("no element") : false;
        if (hasChildren)
            readChildren();
        return problem.isEmpty();
    }

    juce::String problem;
    juce::ValueTree rootTree;
    std::unique_ptr<juce::XmlElement> rootElement;

private:
    // An element being read. A tree's children join it when they are complete, before it has a
    // parent of its own, so the notice of each addition climbs no chain of ancestors; an element's
    // are linked in at its end, as appending to JUCE's list walks it whole each time.
    struct Open
    {
        juce::ValueTree tree;
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    bool fail (const juce::String& why)
    {
        if (problem.isEmpty())
            problem = why;
        outOfData = true;
        return false;
    }

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    // White space, comments and processing instructions.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }
            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += closeComment + 3;
                    continue;
                }
                if (input[1] == '?')
                {
                    input += 2;
                    const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }
                    input += closeBracket + 2;
                    continue;
                }
            }
            break;
        }
    }

    void readQuotedString (juce::String& result)
    {
        built.clear();
        const auto quote = readNextChar();
        while (!outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                break;
            --input;
            if (c == '&')
            {
                readEntity (built);
                continue;
            }
            const auto start = input;
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    built.append (bytesBetween (start, input));
                    ++input;
                    result = toJuceString (built);
                    return;
                }
                if (character == '&')
                {
                    built.append (bytesBetween (start, input));
                    break;
                }
                if (character == 0)
                {
                    fail ("unmatched quotes");
                    break;
                }
                ++input;
            }
        }
        result = toJuceString (built);
    }

    // The characters from here to the next c, or -1 when none follows. Where none was found, none
    // follows any later point either: a text of many "&" or "</" without an end is searched to its
    // end once, not once for each.
    int charactersTo (juce::juce_wchar c, const char*& noneFrom)
    {
        if (noneFrom != nullptr && input.getAddress() >= noneFrom)
            return -1;
        const auto found = input.indexOf (c);
        if (found < 0)
            noneFrom = input.getAddress();
        return found;
    }

    // Appends what the entity here stands for. JUCE's reader carries on past an escape it cannot
    // read, and takes an entity it does not know for its name. A character reference outside
    // Unicode (past U+10FFFF, or below 0 as the digits of a decimal one add up) is refused (see
    // BoundedXmlReader.h); a surrogate is kept, as JUCE's reader and writer keep it, and the null
    // character adds nothing.
    void readEntity (std::string& result)
    {
        struct Named
        {
            const char* name;
            int length;
            char character;
        };
        static constexpr Named namedEntities[] = {
            { "amp;", 4, '&' }, { "quot;", 5, '"' }, { "apos;", 5, '\'' }, { "lt;", 3, '<' }, { "gt;", 3, '>' }
        };

        ++input;
        for (const auto& named : namedEntities)
        {
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named.name), named.length) == 0)
            {
                input += named.length;
                result.push_back (named.character);
                return;
            }
        }

        if (*input == '#')
        {
            juce::int64 charCode = 0;
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;
                while (input[0] != ';')
                {
                    const auto hexValue = juce::CharacterFunctions::getHexDigitValue (input[0]);
                    if (hexValue < 0 || ++numChars > 8)
                        break;
                    charCode = (charCode << 4) | hexValue;
                    ++input;
                }
                // JUCE's reader steps over whatever ends the digits, the text's terminator too, and
                // reads on past the end of the text.
                if (!input.isEmpty())
                    ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;
                for (;;)
                {
                    const auto firstChar = input[0];
                    if (firstChar == 0)
                        return;
                    if (firstChar == ';')
                        break;
                    if (++numChars > 12)
                        break;
                    charCode = charCode * 10 + ((int) firstChar - '0');
                    ++input;
                }
                ++input;
            }
            else
            {
                result.push_back ('&');
                return;
            }
            if (charCode < 0 || charCode > 0x10ffff)
            {
                fail ("a character reference outside Unicode");
                return;
            }
            if (charCode != 0)
                appendCharacter (result, (juce::juce_wchar) charCode);
        }
        else
        {
            const auto entityNameStart = input;
            const auto closingSemiColon = charactersTo (';', noSemicolonFrom);
            if (closingSemiColon < 0)
            {
                outOfData = true;
                result.push_back ('&');
            }
            else
            {
                input += closingSemiColon;
                result.append (bytesBetween (entityNameStart, input));
                ++input;
            }
        }
    }

    bool countElement()
    {
        if (++numElements > limits.maxElements)
            return fail ("more than " + juce::String (limits.maxElements) + " elements");
        return true;
    }

    // The identifier of an element or attribute name; each new name counts against the limit of
    // different names, which bounds what the text adds to JUCE's identifier pool.
    const juce::Identifier* identifierOf (std::string_view name)
    {
        if (const auto found = names.find (name); found != names.end())
            return &found->second;
        if ((int) names.size() >= limits.maxDistinctNames)
        {
            fail ("more than " + juce::String (limits.maxDistinctNames) + " different names");
            return nullptr;
        }
        juce::Identifier identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
        // The key views the pooled text of the identifier it maps to, which lives as long as the entry.
        const std::string_view key (identifier.getCharPointer().getAddress(), name.size());
        return &names.emplace (key, std::move (identifier)).first->second;
    }

    // An element's attributes are each set after a search of those set before: they are counted
    // before any is set, so an element of too many costs no more than reading it.
    bool countAttributes (size_t count)
    {
        const auto n = (juce::int64) count;
        if (n > limits.maxAttributesPerElement)
            return fail ("an element of more than " + juce::String (limits.maxAttributesPerElement) + " attributes");
        numAttributes += n;
        if (numAttributes > limits.maxAttributes)
            return fail ("more than " + juce::String (limits.maxAttributes) + " attributes");
        attributeSearches += n * (n - 1) / 2;
        if (attributeSearches > limits.maxAttributeSearches)
            return fail ("elements of too many attributes each");
        return true;
    }

    struct Attribute
    {
        std::string_view name;
        juce::String value;
    };

    // As juce::NamedValueSet::setFromXmlAttributes does for juce::ValueTree::fromXml. JUCE's reader
    // keeps an attribute named twice twice, which neither a tree nor an element can be given here.
    // The name is what is compared, never the property a tree makes of it: a binary attribute's
    // property takes the rest of its name only where its value decodes, so a name given twice, once
    // to a value that decodes and once to one that does not, would make two properties of a tree
    // where an element refuses it. Both forms refuse it, whatever the values.
    bool setAttributes (Open& open, const std::vector<Attribute>& attributes)
    {
        if (!countAttributes (attributes.size()))
            return false;
        // An element's list is walked on every count, so its names are checked here; a name's
        // identifier is one object, so the same name is the same pointer.
        std::vector<const juce::Identifier*> named;
        for (const auto& [name, value] : attributes)
        {
            const auto* identifier = identifierOf (name);
            if (identifier == nullptr)
                return false;
            if (std::find (named.begin(), named.end(), identifier) != named.end())
                return fail ("an attribute " + juce::String::fromUTF8 (name.data(), (int) name.size()) +
                             " named twice");
            named.push_back (identifier);

            if (kind == Kind::element)
            {
                open.element->setAttribute (*identifier, value);
                continue;
            }

            const bool isBinary =
                name.size() > base64Prefix.size() && name.substr (0, base64Prefix.size()) == base64Prefix;
            if (isBinary && !claimsNoMoreThanItHolds (value))
                return fail ("a binary attribute " + juce::String::fromUTF8 (name.data(), (int) name.size()) +
                             " that claims more bytes than it holds");

            const int numBefore = open.tree.getNumProperties();
            if (juce::MemoryBlock block; isBinary && block.fromBase64Encoding (value))
            {
                const auto* stripped = identifierOf (name.substr (base64Prefix.size()));
                if (stripped == nullptr)
                    return false;
                open.tree.setProperty (*stripped, juce::var (block), nullptr);
            }
            else
            {
                open.tree.setProperty (*identifier, juce::var (value), nullptr);
            }
            // Two different names can still make one property: "a" and a "base64:a" that decodes.
            if (open.tree.getNumProperties() == numBefore)
                return fail ("an attribute " + juce::String::fromUTF8 (name.data(), (int) name.size()) +
                             " named twice");
        }
        return true;
    }

    // From the "<" of a tag to its end, as juce::XmlDocument::readNextElement reads it before it would
    // recurse into the children: the element is put on the stack with hasChildren set when they follow,
    // else it is complete and joins its parent. False when there is no element here.
    bool readElementHead (bool& hasChildren)
    {
        hasChildren = false;
        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);
        if (endOfToken == input)
        {
            // A gap after the "<" is allowed.
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);
            if (endOfToken == input)
                return fail ("tag name missing");
        }

        if ((int) stack.size() >= limits.maxDepth)
            return fail ("elements nested deeper than " + juce::String (limits.maxDepth));
        if (!countElement())
            return false;
        const auto* type = identifierOf (bytesBetween (input, endOfToken));
        if (type == nullptr)
            return false;

        input = endOfToken;
        std::vector<Attribute> attributes;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }
            if (c == '>')
            {
                ++input;
                hasChildren = true;
                break;
            }
            if (isIdentifierChar (c))
            {
                const auto attNameStart = input;
                const auto attNameEnd = findEndOfToken (input);
                input = attNameEnd;
                skipNextWhiteSpace();
                if (readNextChar() != '=')
                    return fail ("expected '=' after attribute '" + juce::String (attNameStart, attNameEnd) + "'");
                skipNextWhiteSpace();
                const auto nextChar = *input;
                if (nextChar == '"' || nextChar == '\'')
                {
                    juce::String value;
                    readQuotedString (value);
                    if (problem.isNotEmpty())
                        return false;
                    attributes.push_back ({ bytesBetween (attNameStart, attNameEnd), std::move (value) });
                    if ((juce::int64) attributes.size() > limits.maxAttributesPerElement)
                        return countAttributes (attributes.size());
                    continue;
                }
                // JUCE's reader ends the element here, as if it were empty.
            }
            else if (!outOfData)
            {
                return fail ("illegal character found in " + juce::String (type->toString()) + ": '" +
                             juce::String::charToString (c) + "'");
            }
            break;
        }

        Open open;
        if (kind == Kind::tree)
            open.tree = juce::ValueTree (*type);
        else
            open.element = std::make_unique<juce::XmlElement> (*type);
        if (!setAttributes (open, attributes))
            return false;

        if (hasChildren)
            stack.push_back (std::move (open));
        else
            complete (std::move (open));
        return true;
    }

    void complete (Open open)
    {
        if (kind == Kind::element)
            for (auto child = open.children.rbegin(); child != open.children.rend(); ++child)
                open.element->prependChildElement (child->release());

        if (stack.empty())
        {
            rootTree = std::move (open.tree);
            rootElement = std::move (open.element);
        }
        else if (kind == Kind::tree)
        {
            stack.back().tree.appendChild (open.tree, nullptr);
        }
        else
        {
            stack.back().children.push_back (std::move (open.element));
        }
    }

    void completeTop()
    {
        auto open = std::move (stack.back());
        stack.pop_back();
        complete (std::move (open));
    }

    void addText (const juce::String& text)
    {
        if (!countElement())
            return;
        if (kind == Kind::element)
            stack.back().children.emplace_back (juce::XmlElement::createTextElement (text));
    }

    // juce::XmlDocument::readChildElements for the element on top of the stack, and on down.
    void readChildren()
    {
        while (!stack.empty() && problem.isEmpty())
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();
            if (outOfData)
            {
                fail ("unmatched tags");
                return;
            }

            if (*input == '<')
            {
                const auto c1 = input[1];
                if (c1 == '/')
                {
                    // A closing tag, whatever name it gives, ends the element on top.
                    const auto closeTag = charactersTo ('>', noTagEndFrom);
                    if (closeTag >= 0)
                        input += closeTag + 1;
                    completeTop();
                    continue;
                }
                if (c1 == '!' &&
                    juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    readCdata();
                    continue;
                }
                bool hasChildren = false;
                if (!readElementHead (hasChildren) && problem.isEmpty())
                    completeTop();
                continue;
            }

            // A run of text, with the white space before it.
            input = preWhitespaceInput;
            readText();
        }
    }

    void readCdata()
    {
        input += 9;
        const auto inputStart = input;
        for (;;)
        {
            const auto c0 = *input;
            if (c0 == 0)
            {
                fail ("unterminated CDATA section");
                return;
            }
            if (c0 == ']' && input[1] == ']' && input[2] == '>')
            {
                // Even an empty section makes a text element.
                addText (juce::String (inputStart, input));
                input += 3;
                return;
            }
            ++input;
        }
    }

    void readText()
    {
        auto& textElementContent = built;
        textElementContent.clear();
        bool contentShouldBeUsed = false;
        auto blockStart = input;

        for (;;)
        {
            const auto c = *input;
            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (closeComment < 0)
                    {
                        fail ("unterminated comment");
                        return;
                    }
                    input += closeComment + 3;
                    continue;
                }
                // A processing instruction ends a run of text; where the run would start with it,
                // JUCE's reader turns round this spot for ever. It is passed over instead.
                if (input[1] == '?' && input == blockStart)
                {
                    input += 2;
                    const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (closeBracket < 0)
                    {
                        fail ("unterminated processing instruction");
                        return;
                    }
                    input += closeBracket + 2;
                    blockStart = input;
                    continue;
                }
                break;
            }
            if (c == 0)
            {
                fail ("unmatched tags");
                return;
            }
            if (c == '&')
            {
                const auto entityStart = textElementContent.size();
                readEntity (textElementContent);
                if (problem.isNotEmpty())
                    return;
                const auto entity = std::string_view (textElementContent).substr (entityStart);
                // JUCE's reader reads an entity that starts with "<" as markup, a second text inside
                // the first.
                if (entity.size() > 1 && entity[0] == '<')
                {
                    fail ("markup inside an entity");
                    return;
                }
                contentShouldBeUsed = contentShouldBeUsed || holdsNonWhitespace (entity);
                continue;
            }
            for (;; ++input)
            {
                auto nextChar = *input;
                if (nextChar == '\r')
                {
                    nextChar = '\n';
                    if (input[1] == '\n')
                        continue;
                }
                if (nextChar == '<' || nextChar == '&')
                    break;
                if (nextChar == 0)
                {
                    fail ("unmatched tags");
                    return;
                }
                appendCharacter (textElementContent, nextChar);
                contentShouldBeUsed = contentShouldBeUsed || !juce::CharacterFunctions::isWhitespace (nextChar);
            }
        }

        if (contentShouldBeUsed)
            addText (toJuceString (textElementContent));
    }

    const Kind kind;
    const BoundedXmlReader::Limits limits;
    CharPointer input{ nullptr };
    bool outOfData = false;

    std::vector<Open> stack;
    juce::int64 numElements = 0, numAttributes = 0, attributeSearches = 0;
    // Texts and values are built here, as UTF-8, and made a juce::String once complete: a
    // juce::String grows to the exact size of every append, so a value built an entity at a time
    // would be copied whole for each of its characters. This grows geometrically, and its room is
    // kept from one text or value to the next.
    std::string built;
    // Where a search for the end of an entity or of a closing tag found none (see charactersTo).
    const char* noSemicolonFrom = nullptr;
    const char* noTagEndFrom = nullptr;
    std::unordered_map<std::string_view, juce::Identifier> names;
};

bool loadText (const juce::File& file, size_t maxBytes, juce::String& text, juce::String* problem)
{
    const auto report = [problem] (const juce::String& why)
    {
        if (problem != nullptr)
            *problem = why;
        return false;
    };
    juce::String whyNot;
    const auto in = RegularFile::openForReading (file, whyNot);
    if (in == nullptr)
        return report (file.exists() ? whyNot.trimCharactersAtEnd (".") : juce::String ("no such file"));
    if (in->getTotalLength() > (juce::int64) maxBytes)
        return report ("file too large");
    // Follows a byte-order mark of UTF-8 or UTF-16, as juce::File::loadFileAsString does.
    text = in->readEntireStreamAsString();
    return true;
}
} // namespace

juce::ValueTree BoundedXmlReader::readTree (const juce::String& text, juce::String* problem, const Limits& limits)
{
    Reader reader (Reader::Kind::tree, limits);
    if (reader.read (text))
        return reader.rootTree;
    if (problem != nullptr)
        *problem = reader.problem;
    return {};
}

std::unique_ptr<juce::XmlElement> BoundedXmlReader::readElement (const juce::String& text, juce::String* problem,
                                                                 const Limits& limits)
{
    Reader reader (Reader::Kind::element, limits);
    if (reader.read (text))
        return std::move (reader.rootElement);
    if (problem != nullptr)
        *problem = reader.problem;
    return {};
}

juce::ValueTree BoundedXmlReader::readTree (const juce::File& file, juce::String* problem, const Limits& limits)
{
    juce::String text;
    return loadText (file, limits.maxBytes, text, problem) ? readTree (text, problem, limits) : juce::ValueTree();
}

std::unique_ptr<juce::XmlElement> BoundedXmlReader::readElement (const juce::File& file, juce::String* problem,
                                                                 const Limits& limits)
{
    juce::String text;
    return loadText (file, limits.maxBytes, text, problem) ? readElement (text, problem, limits) : nullptr;
}
