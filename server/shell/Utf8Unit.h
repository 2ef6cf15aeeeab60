#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF; four-byte
// sequences are accepted.
bool IsValidUtf8(std::string_view bytes);

// The length of the well-formed sequence that starts at bytes[at] (at < size), 1 to 4; 0 when
// none starts there.
size_t Utf8SequenceLength(std::string_view bytes, size_t at);

// The code point of one well-formed sequence, as Utf8SequenceLength measured it.
char32_t Utf8CodePoint(std::string_view sequence);

// The request text as a handler receives it: the bytes themselves when they are valid UTF-8,
// otherwise the empty text.
std::string DecodeRequestText(std::string_view bytes);
