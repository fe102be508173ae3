// The fixed register image of single-station mode.
#ifndef ORVEX_IMAGE_REGISTER_IMAGE_H
#define ORVEX_IMAGE_REGISTER_IMAGE_H

#include "orvex.h"

#include <QtCore/QtGlobal>

// Bit areas hold 8193 bytes (bit indexes 0 to 65543): one byte more than the
// 65536 Modbus bit addresses need, kept for hosts that address the last byte.
constexpr int BitAreaCount = 3;
constexpr int BitAreaBytes = 8193;
constexpr int BitAreaBits = BitAreaBytes * orvex::BitsPerByte;
constexpr int WordAreaWords = 65536;
using orvex::BitsPerByte;
using orvex::BytesPerWord; // toward the host, and in value bytes: low byte first
using orvex::IsBitArea;
using orvex::WordArea;

struct RegisterImage {
    quint8 bits[BitAreaCount][BitAreaBytes] =
        {};                            // areas 0, 1, 2; bit n in byte n / 8, mask 1 << n % 8
    quint16 words[WordAreaWords] = {}; // area 3, native 16-bit words
};

#endif // ORVEX_IMAGE_REGISTER_IMAGE_H
