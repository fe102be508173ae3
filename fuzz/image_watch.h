// Checking that a call changed the fixed image only inside one window,
// without copying and comparing whole images.
//
// The image is read as 8-byte chunks, and its digest is the sum over chunks
// of a mix of the chunk's position and value, so the digest of everything
// outside a window is the whole digest less the window's chunks. A watch
// saves the window's chunks before the call; afterwards the rest must have
// the same digest as before, and the bytes of the window's edge chunks that
// lie outside the window must be as they were. Inside the window the caller
// checks each element against the saved old bytes.
#ifndef ORVEX_FUZZ_IMAGE_WATCH_H
#define ORVEX_FUZZ_IMAGE_WATCH_H

#include "image/register_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace fuzz {

constexpr qint64 ImageBytes = qint64(sizeof(RegisterImage));
constexpr qint64 ChunkBytes = 8;
constexpr qint64 ImageChunks = (ImageBytes + ChunkBytes - 1) / ChunkBytes;

// Byte offsets of the areas in the image.
inline qint64 BitAreaOffset(qint64 area)
{
    return qint64(offsetof(RegisterImage, bits)) + area * BitAreaBytes;
}
constexpr qint64 WordsOffset = qint64(offsetof(RegisterImage, words));

// A range [first, end) of image bytes.
struct ImageSpan {
    qint64 first = 0;
    qint64 end = 0;
};

// The chunk digest is a plain loop over the whole image after most calls:
// left uninstrumented, it costs a few microseconds instead of dominating.
#if defined(__clang__)
#define ORVEX_FUZZ_PLAIN_LOOP __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define ORVEX_FUZZ_PLAIN_LOOP __attribute__((no_sanitize("address", "undefined")))
#endif

ORVEX_FUZZ_PLAIN_LOOP inline quint64 ChunkMix(quint64 chunk, qint64 c)
{
    return (chunk ^ (quint64(c) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
}

ORVEX_FUZZ_PLAIN_LOOP inline quint64 ChunkDigest(const RegisterImage &image, qint64 first,
                                                 qint64 end)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&image);
    constexpr qint64 WholeChunks = ImageBytes / ChunkBytes;
    quint64 digest = 0;
    const qint64 whole = end < WholeChunks ? end : WholeChunks;
    for (qint64 c = first; c < whole; ++c) {
        quint64 chunk;
        __builtin_memcpy(&chunk, bytes + c * ChunkBytes, ChunkBytes);
        digest += ChunkMix(chunk, c);
    }
    if (end > WholeChunks && first <= WholeChunks) { // the short last chunk
        quint64 chunk = 0;
        __builtin_memcpy(&chunk, bytes + WholeChunks * ChunkBytes,
                         size_t(ImageBytes - WholeChunks * ChunkBytes));
        digest += ChunkMix(chunk, WholeChunks);
    }
    return digest;
}

inline quint64 ImageDigest(const RegisterImage &image)
{
    return ChunkDigest(image, 0, ImageChunks);
}

class ImageWatch {
public:
    // `known` is the digest of the image as it is now.
    ImageWatch(const RegisterImage &image, quint64 known, ImageSpan window)
        : window_{std::clamp<qint64>(window.first, 0, ImageBytes),
                  std::clamp<qint64>(window.end, 0, ImageBytes)},
          firstChunk_(window_.first / ChunkBytes),
          endChunk_(window_.end > window_.first ? (window_.end + ChunkBytes - 1) / ChunkBytes
                                                : firstChunk_)
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&image);
        const qint64 from = firstChunk_ * ChunkBytes;
        const qint64 to = std::min(endChunk_ * ChunkBytes, ImageBytes);
        old_.assign(bytes + from, bytes + std::max(from, to));
        restDigest_ = known - ChunkDigest(image, firstChunk_, endChunk_);
    }

    // After the call: true when nothing outside the window changed. Leaves
    // the digest of the image as it now is in `known`.
    bool RestUnchanged(const RegisterImage &image, quint64 &known) const
    {
        known = ImageDigest(image);
        if (known - ChunkDigest(image, firstChunk_, endChunk_) != restDigest_)
            return false;
        const auto *bytes = reinterpret_cast<const unsigned char *>(&image);
        const qint64 from = firstChunk_ * ChunkBytes;
        for (qint64 b = from; b < from + qint64(old_.size()); ++b) {
            if ((b < window_.first || b >= window_.end) && bytes[b] != old_[size_t(b - from)])
                return false;
        }
        return true;
    }

    // The byte at image offset b before the call; b lies in the window.
    unsigned char Old(qint64 b) const { return old_[size_t(b - firstChunk_ * ChunkBytes)]; }
    quint8 OldBit(qint64 area, qint64 byte) const { return Old(BitAreaOffset(area) + byte); }
    quint16 OldWord(qint64 word) const
    {
        quint16 w;
        const qint64 at = WordsOffset + 2 * word;
        const unsigned char pair[2] = {Old(at), Old(at + 1)};
        std::memcpy(&w, pair, sizeof w);
        return w;
    }

private:
    ImageSpan window_;
    qint64 firstChunk_;
    qint64 endChunk_;
    std::vector<unsigned char> old_;
    quint64 restDigest_ = 0;
};

// The window of bytes [first, end) of bit area `area`, or of words [first,
// end); both already clipped to the area.
inline ImageSpan BitBytesSpan(qint64 area, qint64 first, qint64 end)
{
    return {BitAreaOffset(area) + first, BitAreaOffset(area) + end};
}
inline ImageSpan WordsSpan(qint64 first, qint64 end)
{
    return {WordsOffset + 2 * first, WordsOffset + 2 * end};
}

} // namespace fuzz

#endif // ORVEX_FUZZ_IMAGE_WATCH_H
