// The fixed texts of the banner, the short usage and the long help.
#include "codec_help_texts.h"

#include <cstdio>

namespace texture_codec {
namespace {

// A printf format, not plain text like the two texts below. It takes an unsigned int for the bit
// width and then two strings. The second string follows the width's text after one blank, and the
// third follows the second with no blank at all, so an empty third string leaves the line ending
// in the second. Each of its two lines ends in its own newline, so nothing printed after the
// banner has to add one. A percent sign meant as text would have to be written twice here, and any
// change to its conversions must match the arguments in print_banner, since printf does not check
// them.
constexpr const char* banner_format =
    "ASTC codec v2.0.alpha, %u-bit %s%s\n"
    "Copyright 2011-2020 Arm Limited, all rights reserved\n";

// A raw string: everything between the parentheses is printed as typed, blanks and line breaks
// included, and no escape sequence is read. The line break right after the opening parenthesis
// therefore makes the usage start with an empty line. The text gives one command form each for
// compression, decompression and a test, with one worked command line per form, then explains the
// l, s, h and H letters that close each operation name, and ends by pointing to -help. Its last
// line ends in a newline before the closing delimiter, so the output finishes on a fresh line.
constexpr const char* short_usage = R"(
Basic usage:

To compress an image, use:
    astccodec {-cl|-cs|-ch|-cH} <in> <out> <blockdim> <preset> [options]

For example, to compress to 8x6 blocks with the thorough preset use:
    astccodec -cl kodim01.png kodim01.astc 8x6 -thorough

To decompress an image, use:
    astccodec {-dl|-ds|-dh|-dH} <in> <out>

For example, use:
    astccodec -dl kodim01.astc kodim01.png

To perform a compression test, writing back the decompressed output, use:
    astccodec {-tl|-ts|-th|-tH} <in> <out> <blockdim> <preset> [options]

For example, use:
    astccodec -tl kodim01.png kodim01-test.png 8x6 -thorough

The -*l options configure the codec for a linear LDR color profile
only. The codec then supports none of the HDR encoding features, which
keeps the compressed data decodable on every ASTC-capable GPU.

The -*s options configure the codec for an sRGB LDR color profile
only. The input images must be sRGB-encoded for correct results, and
the compressed data is decoded with sRGB-to-linear conversion.

The -*h and -*H options configure the codec for the HDR color profile.
Textures compressed with this profile may fail to decompress correctly
on GPU hardware that lacks support for ASTC HDR. The -*h options give
HDR RGB channels with an LDR alpha channel; the -*H options give full
HDR across all four channels.

For full help documentation run 'astccodec -help'.
)";

// Manual-page layout: sections flush left, text indented seven blanks, option text eleven.
constexpr const char* long_help = R"(
NAME
       astccodec - compress or decompress images in the ASTC texture format

SYNOPSIS
       astccodec {-h|-help}
       astccodec {-v|-version}
       astccodec {-cl|-cs|-ch|-cH} <in> <out> <blocksize> <preset> [options]
       astccodec {-dl|-ds|-dh|-dH} <in> <out> [options]
       astccodec {-tl|-ts|-th|-tH} <in> <out> <blocksize> <preset> [options]

DESCRIPTION
       ASTC (Adaptive Scalable Texture Compression) is a lossy, block-based
       texture format made for real-time graphics: a GPU decodes any texel
       of it directly, without unpacking the whole texture first.

       astccodec encodes images into ASTC data with every feature the
       format defines:

           every color profile: LDR linear, LDR sRGB and HDR;
           every 2D block size, from 4x4 up to 12x12;
           every 3D block size, from 3x3x3 up to 6x6x6.

       Four quality presets set the balance between encoding time and
       image quality. Advanced options tune the encoder further, for the
       kind of content at hand or for a given time budget.

       astccodec also decodes ASTC data back into ordinary images, and it
       measures image quality: a test run compresses an image, decodes the
       result again and reports how far it lies from the original.

COMPRESSION
       A compression needs five things on the command line: the color
       profile, the input file, the output file, the block size and the
       quality preset, in that order. Options follow them.

       The operation names the profile:

           -cl    LDR linear
           -cs    LDR sRGB
           -ch    HDR for all four channels (HDR RGBA)
           -cH    HDR color with LDR alpha (HDR RGB + LDR A)

       GPUs without ASTC HDR support cannot decode data made with the HDR
       profiles. The input and output files must be of kinds listed under
       COMPRESSION FILE FORMATS.

       ASTC stores every block of texels in 128 bits, whatever the block
       size, so the block size alone fixes the bit rate. The 2D sizes:

           4x4      8.00 bpp        10x5     2.56 bpp
           5x4      6.40 bpp        10x6     2.13 bpp
           5x5      5.12 bpp        8x8      2.00 bpp
           6x5      4.27 bpp        10x8     1.60 bpp
           6x6      3.56 bpp        10x10    1.28 bpp
           8x5      3.20 bpp        12x10    1.07 bpp
           8x6      2.67 bpp        12x12    0.89 bpp

       The 3D sizes:

           3x3x3    4.74 bpp        5x5x4    1.28 bpp
           4x3x3    3.56 bpp        5x5x5    1.02 bpp
           4x4x3    2.67 bpp        6x5x5    0.85 bpp
           4x4x4    2.00 bpp        6x6x5    0.71 bpp
           5x4x4    1.60 bpp        6x6x6    0.59 bpp

       The preset chooses how much of the space of possible encodings the
       encoder searches for each block. Each step up takes longer and
       usually gives a closer result:

           -fast
           -medium
           -thorough
           -exhaustive

       -exhaustive costs far more time than -thorough and seldom gains
       more than a little quality over it.

       These options describe what the image holds:

       -mask
           The channels hold unrelated data, such as separate masks, and
           the encoder keeps the error of one channel from spreading into
           the others.

       -normal
           The image is an X+Y normal map. The encoder stores X in the
           color channels and Y in alpha (RGB=X, A=Y), which suits the
           format best; whoever samples the texture rebuilds Z as
           sqrt(1 - X^2 - Y^2). Decoding with -normal does the same.

       -perceptual
           The encoder minimises the error as a viewer perceives it rather
           than the plain numeric error. The picture often looks better
           while the PSNR drops a little. This works for normal maps only.

       -array <size>
           Reads <size> 2D images of one size and format and stacks them
           into one 3D image, to be compressed with a 3D block size. The
           slice files are named after the input: "_<slice>", counted from
           0, goes in front of its extension, so the input name input.png
           reads input_0.png, input_1.png and so on.

COMPRESSION TIPS & TRICKS
       Blocks are encoded one by one, so their edges can show in the
       result. When they do, give more weight to texels at block edges:

           -b 1.8

       Weighting the error by the local mean and deviation of the image
       keeps detail where the eye looks for it. For LDR images try:

           -v 2 1 1 0 25 0.1
           -va 1 1 0 25
           -dblimit 60

       When green comes out badly, which is easy to see in faces and in
       foliage, give the green channel more weight:

           -cw 1 6 1 1

ADVANCED COMPRESSION
       Error weighting options
       -----------------------

       These options shape the error measure by which the encoder judges
       its candidate encodings.

       -v <radius> <power> <base> <mean> <stdev> <mix>
           Weights the error of each texel in the color channels by

               1 / (<base> + <mean> * mean^2 + <stdev> * stdev^2)

           where mean and stdev are the mean and the standard deviation
           of the texel's neighbourhood, the texels at most <radius>
           away. Every texel value is first raised to <power>.

           <mix> sets how the channels share the statistics: 0 keeps them
           separate for each channel, 1 combines red, green and blue into
           one set that applies to all three, and values in between blend
           the two.

       -va <power> <base> <mean> <stdev>
           The same weighting for the alpha channel, together with -v,
           whose radius it shares.

       -a <radius>
           Scales the error weight of each texel by alpha, averaged over
           the texels at most <radius> away, so that nearly transparent
           areas count for less. A radius of 0 takes the texel's own
           alpha alone.

       -cw <red> <green> <blue> <alpha>
           Multiplies the error of each channel by its factor. A factor
           above 1 makes errors in that channel count for more, one below
           1 for less, and 0 leaves the channel out of the error measure.

       -b <weight>
           Gives more weight to texels near block edges and corners, by
           an amount that grows with <weight>, to hide block edges.

       -mpsnr <low> <high>
           The range of exposures, in f-stops, over which the mPSNR of a
           test is measured. mPSNR is reported for HDR images only.

       Performance-quality tradeoff options
       ------------------------------------

       These options set the limits at which the encoder stops searching.
       Each entry lists the value that the presets -fast, -medium,
       -thorough and -exhaustive choose, in that order.

       -partitionlimit <number>
           How many partitionings of a block the encoder tries. More give
           better quality, with shrinking gains, most of all for small
           blocks.
           Presets: 4, 25, 100, 1024.

       -blockmodelimit <number>
           The encoder tries only the block modes that fall below the
           <number> centile of how often each mode is used in practice.
           It has no effect on 3D textures.
           Presets: 50, 75, 95, 100.

       -refinementlimit <value>
           How many refinement passes over colors and weights the encoder
           makes. The least value is 1.
           Presets: 1, 2, 4, 4.

       -dblimit <number>
           The encoder stops working on a block once its PSNR, in dB,
           exceeds <number>. It has no effect on HDR textures. For blocks
           of N texels the presets choose:

               -fast          the larger of 63 - 19 log10 N
                              and 85 - 35 log10 N
               -medium        the larger of 70 - 19 log10 N
                              and 95 - 35 log10 N
               -thorough      the larger of 77 - 19 log10 N
                              and 105 - 35 log10 N
               -exhaustive    999

       -partitionearlylimit <factor>
           The encoder goes beyond two partitions and one weight plane
           only when two partitions cut the error of one partition by
           more than <factor>. It has no effect on normal maps.
           Presets: 1.0, 1.2, 2.5, 1000.0.

       -planecorlimit <factor>
           The encoder tries a second weight plane only when some pair of
           color channels correlates less than <factor>. It has no effect
           on normal maps.
           Presets: 0.50, 0.75, 0.95, 0.99.

       Other options
       -------------

       -esw <swizzle>
           Rearranges the channels before compression. The swizzle is four
           letters from [rgba01], for the red, green, blue and alpha that
           the encoder sees; each takes an input channel or a constant 0
           or 1. 'grb1' swaps red and green and makes alpha opaque. The
           error weights, -cw included, act on the rearranged channels.

       -dsw <swizzle>
           Rearranges the channels after decompression, with the same
           letters and one more, "z", which rebuilds Z from a normal map
           stored as X+Y. Data in the 'rrrg' normal layout decodes with
           'raz1'.

       -yflip
           Flips the image vertically before compression and after
           decompression. In a test the two flips cancel out.

       -j <threads>
           The number of threads that compress. By default there is one
           for every CPU of the system.

       -silent
           Prints only errors and what the operation must print: a test
           still reports its error metrics and its times.

DECOMPRESSION
       A decompression needs the color profile, the input file and the
       output file. The operation names the profile:

           -dl    LDR linear
           -ds    LDR sRGB
           -dh    HDR for all four channels (HDR RGBA)
           -dH    HDR color with LDR alpha (HDR RGB + LDR A)

       The input and output files must be of kinds listed under
       DECOMPRESSION FILE FORMATS. Not every file that compression
       writes is a file that decompression can write, and the other way
       round.

       The -dsw option of ADVANCED COMPRESSION applies to decompression:
)"
    // This one line keeps a tab in its indentation.
    "\t   it rearranges the decoded channels before they are stored.\n"
    R"(
TEST
       A test passes one image through compression and then through
       decompression, and stores the decoded image in the output file.
       It takes the arguments and options of COMPRESSION, with the
       profile named by a test operation:

           -tl    LDR linear
           -ts    LDR sRGB
           -th    HDR for all four channels (HDR RGBA)
           -tH    HDR color with LDR alpha (HDR RGB + LDR A)

       The compressed data is discarded. Afterwards the test prints error
       metrics of the decoded image against the original: PSNR for LDR
       images, and for HDR images also PSNR against the peak value, mPSNR
       and the logarithmic RMS error.

COMPRESSION FILE FORMATS
       Images to compress may be:

           LDR images:
               BMP (*.bmp)
               PNG (*.png)
               Targa (*.tga)
               JPEG (*.jpg, *.jpeg)

           HDR images:
               OpenEXR (*.exr)
               Radiance HDR (*.hdr)

           Containers:
               Khronos Texture KTX (*.ktx)
               DirectDraw Surface DDS (*.dds)

       astccodec reads a subset of the KTX and DDS formats:

           the topology 2D, 2D array, 3D or cube map, where a 2D array is
           compressed as one 3D image;

           texels of the layouts R, RG, RGB, BGR, RGBA, BGRA, L or LA;

           the first mipmap level alone.

       Compressed data may be written as:

           ASTC (*.astc)
           Khronos Texture KTX (*.ktx)

DECOMPRESSION FILE FORMATS
       Compressed data may be read from:

           ASTC (*.astc)
           Khronos Texture KTX (*.ktx)

       Decoded images may be written as:

           LDR images:
               BMP (*.bmp)
               PNG (*.png)
               Targa (*.tga)

           HDR images:
               OpenEXR (*.exr)
               Radiance HDR (*.hdr)

           Containers:
               Khronos Texture KTX (*.ktx)
               DirectDraw Surface DDS (*.dds)
)";

}  // namespace

// None of the three print functions reads or changes any state: each is one printf call of a text
// fixed at compile time, so they may be called in any order and any number of times, each call
// printing the same bytes.
void print_banner() {
  // The arguments fill the three conversions in order: 64u for %u, whose types agree as printf
  // requires, then the two strings for the two %s. The empty third string adds no character, so
  // the first printed line stops right after the second string. Output goes to standard output
  // through printf's buffering, with no explicit flush here.
  std::printf(banner_format, 64u, "sse2", "");
}

// The texts go through "%s" so that no character of theirs is read as a directive.
void print_short_usage() {
  // printf adds nothing of its own, unlike puts, which would append a second newline after the
  // text's own last one; what appears is exactly the characters of short_usage, its opening empty
  // line included.
  std::printf("%s", short_usage);
}

void print_long_help() {
  // long_help is one array made at compile time from three adjacent literals. The first is a raw
  // string up to the line ending in 'applies to decompression:'. The second is an ordinary literal
  // whose escaped \t supplies the tab. The third is a raw string from TEST to the end. The
  // ordinary literal ends in \n and the last raw string begins with a line break, so one empty
  // line separates the tab line from TEST, as between the other sections. Passed through "%s", the
  // whole array prints in a single call with its indentation kept character for character.
  std::printf("%s", long_help);
}

}  // namespace texture_codec
