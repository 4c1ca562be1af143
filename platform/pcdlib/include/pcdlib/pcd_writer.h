// pcd_writer.h - the IMAGE PAC writer: complete Photo CD image files from an
// image, for test fixtures and demonstrations.
//
// The writer stores all five levels. BASE/16, BASE/4 and BASE hold the image
// box-filtered down by 2 in each direction per level, as row pairs. BASE*4
// and BASE*16 hold residuals against the 2x upsampled level below as a
// decoder reconstructs it, clamped to -128..127 and Huffman-coded with
// tables built from their statistics (codes of at most 16 bits). BASE*4
// carries luma residuals only, BASE*16 luma and both chroma planes.
//
// The image is given in the stored (landscape) layout; the rotation only
// sets the attribute bits that tell a reader how to turn it upright.
//
// Typical use from a test:
//
//   pcdw::WriterOptions opt;
//   opt.rotation = 1;                  // needs a quarter turn counter-clockwise
//   opt.copyright = "RIGHTS01.TXT";
//   pcdw::Encoded enc;
//   std::string error;
//   if (!pcdw::EncodeRgb(rgb, width, height, width * 3, opt, &enc, &error) ||
//       !pcdw::WriteFile("/tmp/x.pcd", enc.file, &error)) { ... }
//   // enc.decoded[level] is what a reader must reconstruct at that level.
#ifndef PCDLIB_PCD_WRITER_H
#define PCDLIB_PCD_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcdw {

// Size of each level (1 BASE/16 ... 5 BASE*16), stored layout.
constexpr int kWidth[6] = {0, 192, 384, 768, 1536, 3072};
constexpr int kHeight[6] = {0, 128, 256, 512, 1024, 2048};

// One level in Photo YCC: Y at width x height, C1 and C2 at half size in
// each direction; rows top first, no padding.
struct YccPlanes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, c1, c2;
    uint8_t Y(int x, int row) const { return y[static_cast<size_t>(row) * width + x]; }
    uint8_t C1(int x, int row) const { return c1[static_cast<size_t>(row) * (width / 2) + x]; }
    uint8_t C2(int x, int row) const { return c2[static_cast<size_t>(row) * (width / 2) + x]; }
};

// How the coded levels are laid out. Real discs differ in these; every
// choice gives the same pixels, and the defaults are the plainest layout.
enum class TableShape {
    kFitted,        // codes fitted to the residuals' counts, of at most 16
                    // bits (a plane of one residual value: that one code,
                    // one bit long)
    kComplete8Bit,  // 256 codes of 8 bits: each residual's byte inverted
                    // (residual 0 is the all-ones word, so flat areas give
                    // runs of 0xFF bytes)
};
enum class RowOrder {
    kAscending,    // the rows of each plane top first
    kDescending,   // bottom first
    kInterleaved,  // top first, BASE*16 chroma rows k after luma rows 2k, 2k+1
};
struct StreamLayout {
    // Zero bits before every row's sync (and the end row's).
    int fillerBits = 0;
    // Zero sectors after each coded level's rows (the header still names
    // where BASE*16 starts).
    int paddingSectors = 0;
    TableShape tables = TableShape::kFitted;
    RowOrder rowOrder = RowOrder::kAscending;
};

struct WriterOptions {
    // Rotation bits 0-3: 0 none; 1 the picture must be turned a quarter
    // turn counter-clockwise to be upright; 2 half a turn; 3 a quarter turn
    // clockwise.
    int rotation = 0;
    // Empty: copyright status 0xFF (not specified). Otherwise status 0x01
    // and this copyright file name (at most 12 characters, longer is cut).
    std::string copyright;
    // Highest level written: 3 (BASE, file of 786,432 bytes), 4 or 5.
    int highestLevel = 5;
    // BASE*16 chroma residuals. Without them the BASE*16 stream holds luma
    // rows only and readers take the chroma upsampled from BASE*4: a
    // smaller file, and one that readers limited to luma residuals at that
    // level can open.
    bool base16Chroma = true;
    StreamLayout layout;
};

struct Encoded {
    std::vector<uint8_t> file;
    // The writer's model of the decoder: what a reader reconstructs at each
    // level 1-5 (index 0 unused; levels above highestLevel empty). Chroma
    // at half size, as stored.
    YccPlanes decoded[6];
};

// Encodes from BASE*16 planes (Y 3072 x 2048, C1 and C2 1536 x 1024).
// False with a message when the planes have the wrong size or the options
// are out of range.
bool EncodeYcc(const YccPlanes& top, const WriterOptions& options, Encoded* out,
               std::string* error);

// Encodes from 8-bit RGB pixels (bytes red, green, blue; `stride` bytes
// from one row to the next) of any size, resampled bilinearly to 3072 x
// 2048 when it differs, converted to Photo YCC by RgbToYcc.
bool EncodeRgb(const uint8_t* rgb, int width, int height, size_t stride,
               const WriterOptions& options, Encoded* out, std::string* error);

// RGB to Photo YCC, the inverse of the common 8-bit decoding:
// Y = (0.299 R + 0.587 G + 0.114 B) / 1.3584, C1 = 156 + (B - 1.3584 Y) /
// 2.2179, C2 = 137 + (R - 1.3584 Y) / 1.8215, rounded and clipped; chroma
// averaged over 2 x 2 blocks. Width and height must be even.
YccPlanes RgbToYcc(const uint8_t* rgb, int width, int height, size_t stride);

// Halves a level by averaging 2 x 2 blocks ((a + b + c + d + 2) >> 2).
YccPlanes Downsample(const YccPlanes& level);

// The 2x upsampling of the format (even rows and columns copied, the
// others averaged with rounding, last row and column replicated) of one
// plane of w x h.
std::vector<uint8_t> Upsample(const std::vector<uint8_t>& plane, int w, int h);

// The pixels a reader delivers at `level` in raw Photo YCC according to
// the model: Y, C1, C2 per pixel, chroma upsampled to full size, rows top
// first, no padding.
std::vector<uint8_t> ExpectedYcc(const Encoded& encoded, int level);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace pcdw

#endif
