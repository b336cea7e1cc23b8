/*
 * Builds a zip archive in memory and writes it to disk in one go. Each add deflates one entry,
 * appends its local header, name and data to out_, and records the entry's offset, CRC and sizes
 * in entries_. save then appends the central directory built from those records, and the end
 * record that points at it. Entries keep the order of the add calls, and save comes after the last
 * add. Every number is written little-endian through u16 and u32.
 */
#pragma once
// Writes a zip archive of deflated entries, enough for content-pack fixtures.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavotest {

class ZipWriter {
 public:
  void add(const std::string& name, const std::string& data) {
    // Room for the worst-case deflated size plus slack, so that a single Z_FINISH call has space
    // to finish the stream.
    std::string packed(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    z_stream z{};
    // Negative window bits give raw deflate with no zlib header or trailer, which is the form a
    // zip entry holds.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    packed.resize(z.total_out);
    deflateEnd(&z);

    // offset is where this entry's local header starts, and the central directory entry written by
    // save points back to it.
    Entry e{name, static_cast<uint32_t>(out_.size()),
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))),
            static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size())};
    u32(0x04034b50), u16(20), u16(0), u16(8), u16(0), u16(0x21);  // deflated, dated 1980-01-01
    u32(e.crc), u32(e.packed), u32(e.size), u16(static_cast<uint16_t>(name.size())), u16(0);
    out_ += name;
    out_ += packed;
    entries_.push_back(e);
  }

  void save(const std::string& path) {
    // The central directory begins right after the last entry's data; the end record stores this
    // offset.
    const auto dirStart = static_cast<uint32_t>(out_.size());
    for (const Entry& e : entries_) {
      u32(0x02014b50), u16(20), u16(20), u16(0), u16(8), u16(0), u16(0x21);
      u32(e.crc), u32(e.packed), u32(e.size), u16(static_cast<uint16_t>(e.name.size()));
      u16(0), u16(0), u16(0), u16(0), u32(0), u32(e.offset);
      out_ += e.name;
    }
    const auto dirSize = static_cast<uint32_t>(out_.size()) - dirStart;
    u32(0x06054b50), u16(0), u16(0), u16(static_cast<uint16_t>(entries_.size()));
    u16(static_cast<uint16_t>(entries_.size())), u32(dirSize), u32(dirStart), u16(0);
    std::ofstream(path, std::ios::binary) << out_;
  }

 private:
  struct Entry {
    std::string name;
    uint32_t offset, crc, packed, size;
  };
  // Returns int only so that several writes can be chained with the comma operator on one line.
  int u16(uint16_t v) {
    out_ += static_cast<char>(v & 0xff);
    out_ += static_cast<char>(v >> 8);
    return 0;
  }
  int u32(uint32_t v) {
    u16(static_cast<uint16_t>(v & 0xffff));
    u16(static_cast<uint16_t>(v >> 16));
    return 0;
  }
  std::string out_;
  std::vector<Entry> entries_;
};

}  // namespace tavotest
