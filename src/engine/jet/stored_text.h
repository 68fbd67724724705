#pragma once

// Text as Jet 4 and later versions store it, turned into UTF-8. Internal to the engine; the Jet
// reader process decodes every Text and Memo value with it.

#include <string>
#include <string_view>

namespace engine::jet {

/// Decodes a stored Text or Memo value: UTF-16LE, or, when it starts with the bytes 0xFF 0xFE,
/// compressed (one byte a character, each zero byte switching between one-byte characters and
/// two-byte UTF-16LE units). A surrogate pair becomes the one character it encodes, also when a
/// switch lies between its halves; an unpaired surrogate, or a lone last byte, becomes U+FFFD, so
/// that no text around it is lost.
std::string decodeStoredText(std::string_view bytes);

}  // namespace engine::jet
