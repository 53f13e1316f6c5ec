/*
 * Deflates text into independent blocks and lays finished blocks out as a zip archive.
 * deflate_block runs on whichever thread calls it, with a compressor belonging to that thread, and
 * records the CRC and length of its text beside the compressed bytes. write_zip then goes over the
 * parts three times: for totals and offsets, for local headers with their data, and for the
 * central directory. Because block CRCs can be combined without the text, headers carry final
 * values from the start and the output runs strictly forward, with no seeking back.
 */
#include "io/export/xlsx_package.h"

#include "io/export/workbook_writer.h"

#include <zlib.h>

#include <ctime>
#include <vector>
#include <limits>

namespace korvane {

namespace {

// Sizes and offsets are summed in 64 bits and held against this before they are narrowed to the
// format's 32-bit fields.
constexpr std::uint64_t ZIP_LIMIT = std::numeric_limits<std::uint32_t>::max();

// Low byte first whatever the host's byte order: through put32, 0x04034b50 becomes 50 4B 03 04.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Date and time of the entries in the format's DOS form (local time).
std::pair<std::uint32_t, std::uint32_t> dos_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  if (t.tm_year < 80) return {0, (1 << 5) | 1};  // 1980-01-01
  // Five bits are left for the seconds, so they are stored halved: 13:45:30 gives 26624 + 1440 +
  // 15 = 28079.
  const std::uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  const std::uint32_t date = ((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  return {time, date};
}

// Totals over the blocks of one part; offset is where its local header starts in the archive.
struct EntryInfo {
  std::uint32_t crc = 0;
  std::uint64_t size = 0, packed = 0, offset = 0;
};

[[noreturn]] void too_large(const std::string& what) {
  throw WorkbookWriteError("Excelファイルを作成できませんでした（" + what +
                           "が4GBを超えます）。出力する図形を減らしてから再度お試しください。");
}

// A thread's compressor and output buffer, kept from block to block: a
// reset compressor writes exactly what a fresh one does, without
// allocating its window and tables (and faulting their pages) each time.
struct Deflater {
  z_stream zs{};
  int level = 0;
  bool ready = false;
  std::vector<unsigned char> out;

  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }

  z_stream& reset(int lvl) {
    // deflateReset keeps the level, so the compressor is reused only for the same one.
    if (ready && level == lvl && deflateReset(&zs) == Z_OK) return zs;
    if (ready) deflateEnd(&zs);
    // Cleared before the new start, so that if it throws, the destructor does not end a stream
    // that was never set up.
    ready = false;
    zs = z_stream{};
    // Negative window bits select raw deflate without zlib header and trailer, as a zip entry
    // needs.
    if (deflateInit2(&zs, lvl, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw WorkbookWriteError("Excelファイルを作成できませんでした（圧縮を始められません）。");
    ready = true;
    level = lvl;
    return zs;
  }
};

}  // namespace

DeflatedBlock deflate_block(std::string_view text, bool last, int level) {
  thread_local Deflater d;
  z_stream& zs = d.reset(level);
  DeflatedBlock out;
  out.size = text.size();
  out.crc = static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  // Room for the whole result and the flush marker, so one call does it.
  const std::size_t room = deflateBound(&zs, static_cast<uLong>(text.size())) + 16;
  // The buffer only grows; avail_out is set from room, not from its size.
  if (d.out.size() < room) d.out.resize(room);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = d.out.data();
  zs.avail_out = static_cast<uInt>(room);
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A sync flush is complete only if output space is left over; a full buffer could mean pending
  // bytes.
  const bool done = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0);
  if (!done) throw WorkbookWriteError("Excelファイルを作成できませんでした（圧縮に失敗しました）。");
  out.data.assign(reinterpret_cast<const char*>(d.out.data()), zs.total_out);
  return out;
}

void write_zip(const std::vector<const PackagePart*>& parts, const std::function<void(std::string_view)>& out) {
  // Sizes and offsets first: a too large archive is refused before any byte.
  std::vector<EntryInfo> info(parts.size());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EntryInfo& e = info[i];
    e.offset = offset;
    for (const DeflatedBlock& b : parts[i]->blocks) {
      // The combination needs the length of the appended block, not its text.
      e.crc = e.size == 0 ? b.crc : static_cast<std::uint32_t>(crc32_combine64(e.crc, b.crc, static_cast<z_off64_t>(b.size)));
      e.size += b.size;
      e.packed += b.data.size();
    }
    if (e.size > ZIP_LIMIT || e.packed > ZIP_LIMIT) too_large(parts[i]->label.empty() ? parts[i]->name : parts[i]->label);
    // A local header is 30 bytes plus the name: "xl/workbook.xml" (15) with 1000 packed bytes
    // moves the next offset by 1045.
    offset += 30 + parts[i]->name.size() + e.packed;
  }
  std::uint64_t directory = 0;
  for (const PackagePart* p : parts) directory += 46 + p->name.size();
  if (offset > ZIP_LIMIT || offset + directory + 22 > ZIP_LIMIT) too_large("ファイル全体");
  // The end record counts entries in 16 bits.
  if (parts.size() >= 0xFFFF) too_large("シート数");

  const std::pair<std::uint32_t, std::uint32_t> stamp = dos_now();
  const std::uint32_t time = stamp.first, date = stamp.second;
  // These fields stand in the same order in both headers; the caller puts what precedes them.
  auto common = [&](std::string& h, const EntryInfo& e) {
    put16(h, 20);  // version needed: deflate
    put16(h, 0);   // flags
    put16(h, 8);   // deflate
    put16(h, time);
    put16(h, date);
    put32(h, e.crc);
    put32(h, static_cast<std::uint32_t>(e.packed));
    put32(h, static_cast<std::uint32_t>(e.size));
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string h;
    put32(h, 0x04034b50);
    common(h, info[i]);
    put16(h, static_cast<std::uint32_t>(parts[i]->name.size()));
    put16(h, 0);  // no extra field
    h += parts[i]->name;
    out(h);
    for (const DeflatedBlock& b : parts[i]->blocks)
      if (!b.data.empty()) out(b.data);
  }
  std::string dir;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    put32(dir, 0x02014b50);
    put16(dir, 20);  // made by: MS-DOS, 2.0
    common(dir, info[i]);
    put16(dir, static_cast<std::uint32_t>(parts[i]->name.size()));
    put16(dir, 0);  // extra
    put16(dir, 0);  // comment
    put16(dir, 0);  // disk
    put16(dir, 0);  // internal attributes
    put32(dir, 0);  // external attributes
    put32(dir, static_cast<std::uint32_t>(info[i].offset));
    dir += parts[i]->name;
  }
  put32(dir, 0x06054b50);
  put16(dir, 0);
  put16(dir, 0);
  put16(dir, static_cast<std::uint32_t>(parts.size()));
  put16(dir, static_cast<std::uint32_t>(parts.size()));
  put32(dir, static_cast<std::uint32_t>(directory));
  // After the first loop offset is the sum of all entries, which is where the directory begins.
  put32(dir, static_cast<std::uint32_t>(offset));
  put16(dir, 0);  // comment
  out(dir);
}

}  // namespace korvane
