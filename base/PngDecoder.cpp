/*
 * Decodes PNG data in two stages over the same bytes. check walks the chunks, fills a Header from
 * the first one, gathers pointers to the image data and inflates it through a RowWalker, which
 * compares it with the rows worked out from that Header. Only when this finds no problem does
 * decode hand the bytes to libpng, through a Source that carries the read position and the error
 * text. Problems travel as text, empty meaning none, and libpng's failures come back by a jump
 * into readHeader or readRows.
 */
#include "base/PngDecoder.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
const juce::uint8 pngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
// The PNG format's own limit of 2^31 - 1; it also keeps length + 4 within zlib's uInt in the CRC
// check.
constexpr size_t maxChunkLength = 0x7fffffff;
constexpr size_t libpngChunkMallocMax = 8 * 1024 * 1024;

// Most significant byte first: 00 00 01 00 gives 256. Each byte is cast before its shift, since
// shifting a promoted int by 24 could reach the sign bit.
juce::uint32 readUint32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

bool isChunkType (const juce::uint8* type, const char* name)
{
    return std::memcmp (type, name, 4) == 0;
}

struct Header
{
    juce::uint32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
};

int channelsOf (int colourType)
{
    switch (colourType)
    {
        case 0:
            return 1; // grey
        case 2:
            return 3; // RGB
        case 3:
            return 1; // palette index
        case 4:
            return 2; // grey and alpha
        case 6:
            return 4; // RGBA
        default:
            return 0;
    }
}

// Fills header before validating it, so the fields count only when the returned text is empty.
// Width is at byte 0 and height at 4, then come single bytes for depth, colour type, compression,
// filter and interlace, 13 in all.
juce::String checkHeader (const juce::uint8* data, size_t length, Header& header)
{
    if (length != 13)
        return "its header chunk has the wrong length";

    header.width = readUint32 (data);
    header.height = readUint32 (data + 4);
    header.bitDepth = data[8];
    header.colourType = data[9];
    header.interlace = data[12];

    const auto& h = header;
    const auto depth = h.bitDepth;
    const bool isDepthValid = [&]
    {
        switch (h.colourType)
        {
            case 0:
                return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
            case 3:
                return depth == 1 || depth == 2 || depth == 4 || depth == 8;
            case 2:
            case 4:
            case 6:
                return depth == 8 || depth == 16;
            default:
                return false;
        }
    }();

    if (!isDepthValid)
        return "its header names no valid colour type and bit depth";
    if (data[10] != 0 || data[11] != 0 || h.interlace > 1)
        return "its header names an unknown compression, filter or interlace method";
    if (h.width == 0 || h.height == 0)
        return "its header gives an empty picture";
    // Both limits count: 8192 by 2048 is exactly maxPixels, 16777216, and passes, while 8192 by
    // 2049 is refused although each side is allowed.
    if (h.width > (juce::uint32) PngDecoder::maxSidePixels || h.height > (juce::uint32) PngDecoder::maxSidePixels ||
        (juce::int64) h.width * (juce::int64) h.height > PngDecoder::maxPixels)
        return "the picture is larger than " + juce::String (PngDecoder::maxSidePixels) + " pixels a side or " +
               juce::String (PngDecoder::maxPixels) + " pixels";
    return {};
}

// The rows the header promises: per pass of the picture (one pass, or Adam7's seven, leaving out
// those that hold no pixel), the number of rows and the bytes of a row after its filter byte.
struct Pass
{
    juce::uint64 rows = 0, rowBytes = 0;
};

std::vector<Pass> passesOf (const Header& header)
{
    const juce::uint64 bitsPerPixel = (juce::uint64) channelsOf (header.colourType) * (juce::uint64) header.bitDepth;
    // Rounds up to whole bytes, since each row starts on a byte boundary: 10 pixels of 1 bit take
    // (10 + 7) / 8 = 2 bytes.
    const auto rowBytes = [bitsPerPixel] (juce::uint64 pixels) { return (pixels * bitsPerPixel + 7) / 8; };

    if (header.interlace == 0)
        return { Pass{ header.height, rowBytes (header.width) } };

    struct Adam7
    {
        juce::uint64 x0, y0, dx, dy;
    };
    static constexpr Adam7 adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                       { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    std::vector<Pass> passes;
    for (const auto& p : adam7)
    {
        // Counts the columns from x0 in steps of dx, rounding up: a width of 5 gives the second
        // pass (5 - 4 + 7) / 8 = 1 column. The comparison comes first because the unsigned
        // subtraction would wrap for a width below x0.
        const juce::uint64 columns = header.width > p.x0 ? (header.width - p.x0 + p.dx - 1) / p.dx : 0;
        const juce::uint64 rows = header.height > p.y0 ? (header.height - p.y0 + p.dy - 1) / p.dy : 0;
        if (columns > 0 && rows > 0)
            passes.push_back ({ rows, rowBytes (columns) });
    }
    return passes;
}

// Follows the inflated image data through the promised rows: never more bytes than they hold, and
// every row led by one of the five filters.
class RowWalker
{
public:
    explicit RowWalker (std::vector<Pass> passesToWalk)
        : passes (std::move (passesToWalk))
    {
        // The extra byte is the filter byte: 4 rows of 10 RGBA pixels at 8 bits make 4 * (40 + 1)
        // = 164 bytes.
        for (const auto& pass : passes)
            expectedBytes += pass.rows * (pass.rowBytes + 1);
    }

    // Takes the next piece of the inflated stream, cut anywhere: the counters keep the place
    // between calls, so a row may span several pieces. A returned problem ends the walk.
    juce::String take (const juce::uint8* bytes, size_t numBytes)
    {
        // Besides enforcing the total, this bounds the walk: within expectedBytes another pass is
        // left whenever the current one has run out, so nextPass stays inside passes. seenBytes
        // never exceeds expectedBytes, so the subtraction cannot wrap.
        if (numBytes > expectedBytes - seenBytes)
            return "its image data holds more than the rows its header promises";
        seenBytes += numBytes;

        for (size_t i = 0; i < numBytes;)
        {
            if (bytesToNextRow > 0)
            {
                const auto skipped = (size_t) juce::jmin ((juce::uint64) (numBytes - i), bytesToNextRow);
                i += skipped;
                bytesToNextRow -= skipped;
                continue;
            }
            while (rowsLeftInPass == 0)
                rowsLeftInPass = passes[nextPass++].rows;
            if (bytes[i] > 4)
                return "a row of its image data names an unknown filter";
            --rowsLeftInPass;
            bytesToNextRow = passes[nextPass - 1].rowBytes;
            ++i;
        }
        return {};
    }

    bool isComplete() const noexcept { return seenBytes == expectedBytes; }

private:
    std::vector<Pass> passes;
    juce::uint64 expectedBytes = 0, seenBytes = 0;
    size_t nextPass = 0;
    juce::uint64 rowsLeftInPass = 0, bytesToNextRow = 0;
};

struct DataChunk
{
    const juce::uint8* bytes;
    size_t length;
};

// Inflates the chunks as one zlib stream, since the stream may be split between chunks at any
// byte. Output goes into one reused buffer and from there only to the walker, so memory use does
// not grow with the size of the inflated data.
juce::String checkImageData (const Header& header, const std::vector<DataChunk>& chunks)
{
    RowWalker walker (passesOf (header));
    z_stream stream{};
    if (inflateInit (&stream) != Z_OK)
        return "zlib could not start";

    std::array<juce::uint8, 65536> out{};
    juce::String problem;
    bool hasEnded = false;

    for (size_t c = 0; c < chunks.size() && problem.isEmpty(); ++c)
    {
        // An empty chunk after the end of the stream is let through; one with bytes is refused.
        if (hasEnded)
        {
            if (chunks[c].length > 0)
                problem = "bytes follow the end of its image data";
            continue;
        }

        stream.next_in = const_cast<Bytef*> (chunks[c].bytes);
        stream.avail_in = (uInt) chunks[c].length;

        while (problem.isEmpty())
        {
            stream.next_out = out.data();
            stream.avail_out = (uInt) out.size();
            const int result = inflate (&stream, Z_NO_FLUSH);
            // Walks the output before looking at result, because inflate can deliver bytes in the
            // same call that ends the stream. An oversized stream also stops here, within one
            // buffer of the promised size.
            problem = walker.take (out.data(), out.size() - stream.avail_out);
            if (problem.isNotEmpty())
                break;

            if (result == Z_STREAM_END)
            {
                hasEnded = true;
                if (stream.avail_in > 0)
                    problem = "bytes follow the end of its image data";
                break;
            }
            if (result == Z_OK || result == Z_BUF_ERROR)
            {
                // Everything given has gone in and everything made has come out: the next chunk.
                if (stream.avail_in == 0 && stream.avail_out > 0)
                    break;
                // Inflate made no progress and the chunk is not used up, so trying again would
                // loop forever.
                if (result == Z_BUF_ERROR)
                    problem = "its image data cannot be inflated";
                continue;
            }
            problem = juce::String ("its image data is damaged (") +
                      (stream.msg != nullptr ? stream.msg : "zlib error " + juce::String (result)) + ")";
        }
    }
    // Reached on failure as well, because problems leave the loops instead of returning, so zlib's
    // memory is released either way.
    inflateEnd (&stream);

    if (problem.isNotEmpty())
        return problem;
    if (!hasEnded)
        return "its image data ends early";
    if (!walker.isComplete())
        return "its image data holds fewer rows than its header promises";
    return {};
}

//--------------------------------------------------------------------------------------------------
// libpng, with an error handler that leaves libpng by the jump it expects. The functions that set
// the jump point hold no C++ object that a jump would skip.

struct Source
{
    const juce::uint8* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
    char message[256] = {};
};

// libpng requires that its error function does not return. The text is kept, cut to 255
// characters, before the jump to the setjmp of whichever read function is running.
void failWith (png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*> (png_get_error_ptr (png));
    std::snprintf (source->message, sizeof (source->message), "%s", message != nullptr ? message : "libpng failed");
    png_longjmp (png, 1);
}

void ignoreWarning (png_structp, png_const_charp) {}

void readFrom (png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<Source*> (png_get_io_ptr (png));
    // position never passes size, so the subtraction cannot wrap. png_error does not return, so
    // the copy runs only when all the bytes are there.
    if (length > source->size - source->position)
        png_error (png, "the data ends early");
    std::memcpy (out, source->bytes + source->position, length);
    source->position += length;
}

// Reads the header and asks for 8-bit RGBA rows, as JUCE's reader does.
bool readHeader (png_structp png, png_infop info, png_uint_32& width, png_uint_32& height, int& colourType,
                 int& numTransparent)
{
    // Control comes back here with a non-zero value when failWith jumps. The jump point dies with
    // this frame, so readRows must set its own.
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_info (png, info);
    int bitDepth = 0, interlace = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    png_bytep transparentAlpha = nullptr;
    png_color_16p transparentColour = nullptr;
    // png_get_tRNS leaves the count alone when there is no such chunk, so it must start at zero;
    // decode takes any other value as transparency.
    numTransparent = 0;
    png_get_tRNS (png, info, &transparentAlpha, &numTransparent, &transparentColour);
    if (png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_expand (png);

    // Gives pictures without alpha a fourth, opaque byte, so that rows come to width * 4 bytes.
    // Conversions must be requested before png_read_update_info, which works out the row size that
    // decode compares.
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);
    return true;
}

bool readRows (png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_image (png, rows);
    png_read_end (png, info);
    return true;
}

juce::Image imageFromRows (bool hasAlpha, int width, int height, const std::vector<png_bytep>& rows)
{
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, hasAlpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    // The created image decides the layout written below: the platform's image type may give
    // another format than the one asked for.
    hasAlpha = image.hasAlphaChannel();

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const juce::uint8* source = rows[(size_t) y];
        juce::uint8* target = pixels.getLinePointer (y);
        for (int x = 0; x < width; ++x, source += 4, target += pixels.pixelStride)
        {
            if (hasAlpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (target);
                // Rows come as R, G, B, A while setARGB takes alpha first. premultiply uses the
                // alpha just stored, so it has to come second.
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (target)->setARGB (0, source[0], source[1], source[2]);
            }
        }
    }
    return image;
}
} // namespace

bool PngDecoder::hasPngSignature (const void* data, size_t numBytes)
{
    return data != nullptr && numBytes >= sizeof (pngSignature) &&
           std::memcmp (data, pngSignature, sizeof (pngSignature)) == 0;
}

juce::String PngDecoder::check (const void* data, size_t numBytes)
{
    if (!hasPngSignature (data, numBytes))
        return "it does not start with the PNG signature";

    const auto* bytes = static_cast<const juce::uint8*> (data);
    Header header;
    bool hasHeader = false, hasPalette = false, hasDataEnded = false;
    std::vector<DataChunk> dataChunks;

    // at is the start of a chunk and never passes numBytes. A chunk takes 12 bytes beside its
    // contents (length, type and CRC), so after the 8-byte signature and the 13-byte header the
    // next one starts at 8 + 12 + 13 = 33.
    for (size_t at = sizeof (pngSignature);;)
    {
        if (numBytes - at < 12)
            return "it ends before its last chunk";

        const size_t length = readUint32 (bytes + at);
        const auto* type = bytes + at + 4;
        const auto* chunkData = bytes + at + 8;
        // Subtracting from what is left, instead of adding to at, keeps a huge length from
        // overflowing. Past this line the contents and the CRC can be read.
        if (length > maxChunkLength || length > numBytes - at - 12)
            return "a chunk runs past the end of the data";
        for (int i = 0; i < 4; ++i)
            if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
                return "a chunk has a malformed type";
        if (crc32 (0, type, (uInt) length + 4) != readUint32 (chunkData + length))
            return "a chunk's CRC does not match its contents";

        if (!hasHeader)
        {
            if (!isChunkType (type, "IHDR"))
                return "it does not start with its header chunk";
            if (auto problem = checkHeader (chunkData, length, header); problem.isNotEmpty())
                return problem;
            hasHeader = true;
        }
        else if (isChunkType (type, "IHDR"))
        {
            return "it holds a second header chunk";
        }
        else if (isChunkType (type, "PLTE"))
        {
            if (hasPalette || !dataChunks.empty())
                return "its palette is repeated or comes after its image data";
            if (length == 0 || length % 3 != 0 || length / 3 > 256)
                return "its palette has a malformed length";
            hasPalette = true;
        }
        else if (isChunkType (type, "IDAT"))
        {
            if (hasDataEnded)
                return "its image data is split by other chunks";
            if (header.colourType == 3 && !hasPalette)
                return "its image data comes before the palette it needs";
            dataChunks.push_back ({ chunkData, length });
        }
        else if (isChunkType (type, "IEND"))
        {
            // Leaves the loop; bytes after this chunk are not looked at.
            break;
        }
        else if ((type[0] & 0x20) == 0)
        {
            // An upper-case first letter marks a chunk that a reader must understand.
            return "it holds a critical chunk no reader knows";
        }

        // The first other chunk after image data closes the run, so a later IDAT is refused above.
        if (!dataChunks.empty() && !isChunkType (type, "IDAT"))
            hasDataEnded = true;
        at += 12 + length;
    }

    if (dataChunks.empty())
        return "it holds no image data";
    return checkImageData (header, dataChunks);
}

juce::Image PngDecoder::decode (const void* data, size_t numBytes, juce::String* whyRefused)
{
    const auto refuse = [whyRefused] (const juce::String& why)
    {
        if (whyRefused != nullptr)
            *whyRefused = why;
        return juce::Image();
    };

    if (auto problem = check (data, numBytes); problem.isNotEmpty())
        return refuse (problem);

    Source source;
    source.bytes = static_cast<const juce::uint8*> (data);
    source.size = numBytes;

    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &source, failWith, ignoreWarning);
    if (png == nullptr)
        return refuse ("libpng could not start");
    png_infop info = png_create_info_struct (png);
    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        return refuse ("libpng could not start");
    }
    png_set_user_limits (png, (png_uint_32) maxSidePixels, (png_uint_32) maxSidePixels);
    png_set_chunk_malloc_max (png, libpngChunkMallocMax);
    png_set_read_fn (png, &source, readFrom);

    png_uint_32 width = 0, height = 0;
    int colourType = 0, numTransparent = 0;
    // Declared outside the functions that call setjmp, so a jump skips no destructor and the
    // buffers live until libpng is done with them.
    std::vector<juce::uint8> pixels;
    std::vector<png_bytep> rows;
    juce::Image image;

    if (readHeader (png, info, width, height, colourType, numTransparent))
    {
        const size_t rowBytes = (size_t) width * 4;
        // The rows below are laid out at width * 4 bytes, 400 for 100 pixels, so libpng must agree
        // on that size or it would write past them.
        if (png_get_rowbytes (png, info) != rowBytes || (juce::int64) width * (juce::int64) height > maxPixels)
        {
            std::snprintf (source.message, sizeof (source.message), "its rows do not convert to 8-bit RGBA");
        }
        else
        {
            pixels.resize (rowBytes * height);
            rows.resize (height);
            for (size_t y = 0; y < height; ++y)
                rows[y] = pixels.data() + rowBytes * y;
            if (readRows (png, info, rows.data()))
                image = imageFromRows ((colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTransparent != 0, (int) width,
                                       (int) height, rows);
        }
    }
    png_destroy_read_struct (&png, &info, nullptr);

    if (!image.isValid())
        return refuse ("libpng refused it (" + juce::String (source.message) + ")");
    return image;
}
