#pragma once

#include <cstddef>
#include <string_view>

namespace zuz::platform::utf8 {

// Marks a byte that does not start a valid sequence.
inline constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes one strict UTF-8 sequence at `at` (no overlong forms, surrogates or values past
// U+10FFFF). `length` is set to the bytes used: 1 for an invalid byte, which decodes as `invalid`.
inline char32_t decodeAt(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80)
        return lead;
    size_t count;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return invalid;
    }
    if (at + count > text.size())
        return invalid;
    for (size_t i = 1; i < count; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return invalid;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return invalid;
    length = count;
    return value;
}

} // namespace zuz::platform::utf8
