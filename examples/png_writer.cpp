/*
 * Encodes a top-row-first array of 0xAARRGGBB pixels as an 8-bit RGBA PNG file. pngWriteArgb
 * builds filtered scanlines and wraps them uncompressed in stored zlib blocks with an Adler-32
 * trailer. It then frames the signature and the IHDR, IDAT and IEND chunks through putChunk and
 * writes the bytes in one go. crcInit must run before crc32, which reads the shared table.
 */
#include "png_writer.h"

#include <cstdio>
#include <vector>

namespace {

uint32_t crcTable[256];

void crcInit() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crcTable[n] = c;
  }
}

// Callers XOR the result with 0xFFFFFFFF themselves, as putChunk does; the default start value
// begins a fresh checksum.
uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < length; ++i) crc = crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  putU32(out, static_cast<uint32_t>(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the four type bytes and the body but not the length field, which is why start
  // is taken after the first putU32.
  putU32(out, crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

int pngWriteArgb(const char* path, const uint32_t* pixels, int width, int height) {
  crcInit();
  // Raw scanlines: filter byte 0, then RGBA.
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 4 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      raw.push_back(static_cast<uint8_t>(p >> 16));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p));
      // Alpha moves from the top byte to the last: 0x80FF0000 becomes the bytes FF 00 00 80.
      raw.push_back(static_cast<uint8_t>(p >> 24));
    }
  }
  // zlib stream of stored blocks.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t offset = 0;
  // A do-while, so empty pixel data still yields one final block of length 0; 70000 raw bytes
  // become blocks of 65535 and 4465, with only the second flagged last.
  do {
    size_t n = raw.size() - offset;
    if (n > 65535) n = 65535;
    int last = offset + n == raw.size();
    z.push_back(static_cast<uint8_t>(last));
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + offset, raw.begin() + offset + n);
    offset += n;
  } while (offset < raw.size());
  // Adler-32 over the uncompressed scanlines, appended big-endian after the last block.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putU32(z, (b << 16) | a);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  putU32(header, static_cast<uint32_t>(width));
  putU32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", z);
  putChunk(file, "IEND", {});

  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  // ok is 1 only when every byte was written; the file is closed either way, and a failed close
  // also makes the result 0.
  int ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}
