// The fixed register image of single-station mode.
#ifndef ORVEX_IMAGE_REGISTER_IMAGE_H
#define ORVEX_IMAGE_REGISTER_IMAGE_H

#include <QtCore/QtGlobal>

// Bit areas hold 8193 bytes (bit indexes 0 to 65543): one byte more than the
// 65536 Modbus bit addresses need, kept for hosts that address the last byte.
constexpr int BitAreaCount = 3;
constexpr int BitAreaBytes = 8193;
constexpr int BitAreaBits = BitAreaBytes * 8;
constexpr int WordAreaWords = 65536;
constexpr qint32 WordArea = 3;
// Toward the host, and in value bytes, a word is two bytes, low byte first.
constexpr int BytesPerWord = 2;

struct RegisterImage {
    quint8 bits[BitAreaCount][BitAreaBytes] = {}; // areas 0, 1, 2; bit n in byte n / 8, mask 1 << n % 8
    quint16 words[WordAreaWords] = {};            // area 3, native 16-bit words
};

inline bool IsBitArea(qint32 area) { return area >= 0 && area < BitAreaCount; }

#endif // ORVEX_IMAGE_REGISTER_IMAGE_H
