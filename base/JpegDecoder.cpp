/*
 * Decodes JPEG bytes in two libjpeg phases: first the headers, so that size and components can be
 * judged, then the rows, into a plain buffer that is copied into the image. Each phase sets its
 * own jump point, where a fatal libjpeg error lands and turns into a false result. The
 * decompressor, the trap and the buffers belong to decode, so they outlive a jump and are released
 * there.
 */
#include "base/JpegDecoder.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>

// jpeglib.h needs the standard declarations first, and jerror.h needs jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>

namespace
{
// libjpeg's error manager with the jump back out of libjpeg and what happened. The functions that
// set the jump point hold no C++ object that a jump would skip.
struct ErrorTrap
{
    // Must stay the first member: libjpeg hands back a pointer to this manager, and the handlers
    // cast it to the whole trap.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool hasEndedEarly = false;
};

// libjpeg requires that its error exit does not return. The message is formatted before the jump,
// while the decompressor still holds the error's code and parameters.
void leaveWithError (j_common_ptr info)
{
    auto* trap = reinterpret_cast<ErrorTrap*> (info->err);
    (*info->err->format_message) (info, trap->message);
    std::longjmp (trap->jump, 1);
}

// Warnings (level -1) go on: real files carry a few stray bytes now and then. Only a file that ends
// before its image does is noted, since libjpeg fills the rest with grey.
void noteWarning (j_common_ptr info, int level)
{
    auto* trap = reinterpret_cast<ErrorTrap*> (info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        trap->hasEndedEarly = true;
}

// libjpeg's default would print to stderr.
void ignoreOutput (j_common_ptr) {}

// isCreated is the caller's variable, so after a jump it still tells whether there is a
// decompressor to destroy.
bool startReading (jpeg_decompress_struct& info, ErrorTrap& trap, const void* data, size_t numBytes, bool& isCreated)
{
    if (setjmp (trap.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    isCreated = true;
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) numBytes);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        return false;
    // Reading the header sets a default output colour space, so this choice has to come after it.
    // The calculation that follows also fills in output_components, which decode checks.
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions (&info);
    return true;
}

bool readRows (jpeg_decompress_struct& info, ErrorTrap& trap, JSAMPROW* rows)
{
    // A new jump point, because the one set in startReading ended when that function returned.
    if (setjmp (trap.jump) != 0)
        return false;

    if (!jpeg_start_decompress (&info))
        return false;
    // One call may deliver fewer rows than asked for; output_scanline counts those done, so the
    // next call goes on from there.
    while (info.output_scanline < info.output_height)
        if (jpeg_read_scanlines (&info, rows + info.output_scanline, info.output_height - info.output_scanline) == 0)
            return false;
    jpeg_finish_decompress (&info);
    return true;
}
} // namespace

bool JpegDecoder::hasJpegSignature (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    return data != nullptr && numBytes >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

juce::Image JpegDecoder::decode (const void* data, size_t numBytes, juce::String* whyRefused)
{
    const auto refuse = [whyRefused] (const juce::String& why)
    {
        if (whyRefused != nullptr)
            *whyRefused = why;
        return juce::Image();
    };

    if (!hasJpegSignature (data, numBytes))
        return refuse ("it does not start with a JPEG's start-of-image marker");

    jpeg_decompress_struct info{};
    ErrorTrap trap;
    info.err = jpeg_std_error (&trap.manager);
    trap.manager.error_exit = leaveWithError;
    trap.manager.emit_message = noteWarning;
    trap.manager.output_message = ignoreOutput;

    bool isCreated = false;
    juce::String problem;
    juce::Image image;

    if (!startReading (info, trap, data, numBytes, isCreated))
    {
        problem = "libjpeg refused it (" + juce::String (trap.message[0] != 0 ? trap.message : "no image") + ")";
    }
    else if (info.output_width == 0 || info.output_height == 0 || info.output_width > (JDIMENSION) maxSidePixels ||
             info.output_height > (JDIMENSION) maxSidePixels ||
             (juce::int64) info.output_width * (juce::int64) info.output_height > maxPixels)
    {
        // Both limits count: 4096 x 4096 is exactly 16777216 pixels and passes, while 8192 x 8192
        // keeps to the side limit but has 67108864.
        problem = "the picture is empty, or larger than " + juce::String (maxSidePixels) + " pixels a side or " +
                  juce::String (maxPixels) + " pixels";
    }
    else if (info.output_components != 3)
    {
        problem = "its colours do not convert to RGB";
    }
    else
    {
        const auto width = (size_t) info.output_width;
        const auto height = (size_t) info.output_height;
        // Rows are packed without padding, three bytes a pixel, and libjpeg writes straight into
        // them through the row pointers.
        std::vector<JSAMPLE> pixels (width * 3 * height);
        std::vector<JSAMPROW> rows (height);
        for (size_t y = 0; y < height; ++y)
            rows[y] = pixels.data() + width * 3 * y;

        if (!readRows (info, trap, rows.data()))
        {
            problem = "libjpeg refused it (" + juce::String (trap.message[0] != 0 ? trap.message : "no rows") + ")";
        }
        else if (trap.hasEndedEarly)
        {
            problem = "it ends before its image does";
        }
        else
        {
            image = juce::Image (juce::Image::RGB, (int) width, (int) height, false);
            image.getProperties()->set ("originalImageHadAlpha", false);
            // The platform's image type may give an alpha channel although RGB was asked for, so
            // the pixel layout is looked up.
            const bool hasAlpha = image.hasAlphaChannel();
            const juce::Image::BitmapData target (image, juce::Image::BitmapData::writeOnly);
            for (size_t y = 0; y < height; ++y)
            {
                const auto* source = rows[y];
                auto* line = target.getLinePointer ((int) y);
                for (size_t x = 0; x < width; ++x, source += 3, line += target.pixelStride)
                {
                    if (hasAlpha)
                        reinterpret_cast<juce::PixelARGB*> (line)->setARGB (0xff, source[0], source[1], source[2]);
                    else
                        reinterpret_cast<juce::PixelRGB*> (line)->setARGB (0xff, source[0], source[1], source[2]);
                }
            }
        }
    }

    // Reached after success and failure alike, so a decode abandoned halfway also frees libjpeg's
    // memory.
    if (isCreated)
        jpeg_destroy_decompress (&info);

    if (!image.isValid())
        return refuse (problem);
    return image;
}
