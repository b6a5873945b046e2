// Side-by-side figures for our ACE encoder and extractor:
//   size      ours (solid, default level) against zlib -9 and bzip2 -9
//   decoding  our extractor (archive and output in memory) against inflate
//   packing   our encoder (all cores) against zlib -9
//   signature the stub's signature check of an installer of that archive,
//             beside our decoding of it (its share of an install, with its
//             target, is bench/install.sh's)
// on a tar-like corpus of files every machine with our build dependencies
// has. Usage: ace_bench [runs [level]]  (decoding median over runs, default
// 5; level of our encoder, default its default level). Our slowest level is
// shown beside, for its size. Exit status 3 when the size target is missed
// or the round trip fails, 4 when only a speed target is.
#include <bzlib.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/payload_format.h"
#include "tools/acepack/acepack.h"

#include <sodium.h>

#ifdef ACE_BENCH_HAVE_EXTRACTOR
#include "ace/ace.h"
#endif

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using clock_type = std::chrono::steady_clock;

// Headers of the C++ library, the kernel and the C library, and a few large
// binaries (cmake, ninja, the C and C++ runtime libraries): about 36 MB.
const char* const corpus_dirs[] = {"/usr/include/c++", "/usr/include/linux", "/usr/include/x86_64-linux-gnu"};
// These are appended after the sorted headers in the order written here, so reordering them
// changes the corpus bytes and with them the figures.
const char* const corpus_files[] = {"/usr/bin/cmake", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                                    "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/bin/ninja"};

// Replaces the contents of out on success. If the file cannot be opened it returns false and
// leaves out as it was, so the caller must not use the buffer then.
bool read_file(const fs::path& p, bytes& out) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Appends one member in ustar layout: a 512-byte header, the data padded to
// 512 bytes.
void tar_member(bytes& tar, const std::string& name, const bytes& data) {
  // Starting from zeros matters: fields not written below stay NUL and still count in the
  // checksum.
  uint8_t h[512] = {};
  // The name field holds 100 bytes, so longer names are cut to 99 characters plus the terminator.
  std::snprintf(reinterpret_cast<char*>(h), 100, "%s", name.substr(0, 99).c_str());
  std::snprintf(reinterpret_cast<char*>(h + 100), 8, "%07o", 0644);
  std::snprintf(reinterpret_cast<char*>(h + 108), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char*>(h + 116), 8, "%07o", 0);
  // Sizes are octal text: 1000 bytes become "00000001750", eleven digits and a NUL filling the
  // 12-byte field.
  std::snprintf(reinterpret_cast<char*>(h + 124), 12, "%011llo", static_cast<unsigned long long>(data.size()));
  // A fixed time of zero keeps the files' own time stamps out of the corpus.
  std::snprintf(reinterpret_cast<char*>(h + 136), 12, "%011o", 0);
  // The checksum is defined over a header whose own checksum field reads as eight spaces, so this
  // must come before the summing loop.
  std::memset(h + 148, ' ', 8);
  h[156] = '0';
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  unsigned sum = 0;
  for (uint8_t b : h) sum += b;
  // Writes six octal digits and a NUL over the first seven spaces, and the eighth byte stays a
  // space as the format wants. The largest possible sum, 512 * 255 = 130560, is 377000 in octal,
  // so six digits are enough.
  std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
  tar.insert(tar.end(), h, h + 512);
  tar.insert(tar.end(), data.begin(), data.end());
  // Rounding the whole archive pads just this member, because tar is a multiple of 512 before each
  // call. With 1000 data bytes on an empty tar, 1512 is rounded up to 1536.
  tar.resize((tar.size() + 511) / 512 * 512, 0);
}

// An installer's bytes as the stub checks them: a stub of the largest size
// it may have (1 MiB), the archive, and a signature block by a new key.
bytes signed_image(const bytes& archive) {
  bytes image(1u << 20, 0x90);
  image.insert(image.end(), archive.begin(), archive.end());
  unsigned char key[crypto_sign_PUBLICKEYBYTES], secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(key, secret);
  const std::string name = "bench";
  image.insert(image.end(), installer_signature_start, installer_signature_start + installer_signature_marker_size);
  image.push_back(installer_signature_version);
  image.push_back(static_cast<uint8_t>(name.size()));
  image.insert(image.end(), key, key + sizeof key);
  image.insert(image.end(), name.begin(), name.end());
  crypto_sign_state state;
  crypto_sign_init(&state);
  crypto_sign_update(&state, image.data(), image.size());
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, secret);
  image.insert(image.end(), signature, signature + sizeof signature);
  const uint32_t length = static_cast<uint32_t>(installer_signature_fixed + name.size());
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(length >> (8 * i)));
  image.insert(image.end(), installer_signature_end, installer_signature_end + installer_signature_marker_size);
  return image;
}

bytes build_corpus() {
  bytes tar, data;
  std::vector<fs::path> files;
  for (const char* d : corpus_dirs) {
    std::error_code ec;
    if (!fs::is_directory(d, ec)) {
      std::printf("corpus: %s missing, left out\n", d);
      continue;
    }
    // The error_code forms keep an unreadable directory from throwing. An error while walking ends
    // this directory, and the files found so far stay in the list.
    for (fs::recursive_directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  // Directory iteration has no defined order, so the sort makes the corpus the same from run to
  // run on one machine.
  std::sort(files.begin(), files.end());
  for (const char* f : corpus_files) files.push_back(f);
  for (const fs::path& p : files) {
    if (!read_file(p, data)) {
      std::printf("corpus: %s missing, left out\n", p.c_str());
      continue;
    }
    // relative_path drops the leading slash, so /usr/bin/cmake is stored as usr/bin/cmake.
    tar_member(tar, p.relative_path().string(), data);
  }
  // Two zero blocks end a tar archive. They also mean the corpus is at least 1024 bytes, so the
  // ratios in main never divide by an empty corpus.
  tar.resize(tar.size() + 1024, 0);
  return tar;
}

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// Takes its own copy to sort. The list must not be empty; for an even count it returns the upper
// of the two middle values, for example index 2 of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Megabytes are 10^6 bytes: 36,000,000 bytes in 2 s give 18. A time of zero, as when no decoding
// was measured, gives 0 rather than a division by zero.
double mbps(size_t n, double s) { return s > 0 ? n / 1e6 / s : 0; }

// "load 1.23 on 4 cores": the 1-minute load average beside each ratio, and
// the cores this process may run on (as nproc counts them).
std::string machine() {
  std::ifstream f("/proc/loadavg");
  std::string load = "?";
  f >> load;
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  return "load " + load + " on " + std::to_string(cores) + " cores";
}

// The last column is ours divided by peer, so for throughput a value above 1 means ours is faster.
void line(const char* what, double ours, double peer, const char* unit) {
  std::printf("  %-34s ours %10.2f %-5s peer %10.2f %-5s ours/peer %.3f\n", what, ours, unit, peer, unit,
              peer > 0 ? ours / peer : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  bytes corpus = build_corpus();
  std::printf("corpus: %zu bytes\n\n", corpus.size());

  // Ours: one solid archive.
  auto pack = [&](int level, bytes& archive, double& seconds) {
    acepack::pack_options options;
    options.solid = true;
    options.level = level;
    uint32_t files = 0;
    std::string error;
    auto t = clock_type::now();
    if (!acepack::pack_memory({{"corpus.tar", "", false, 0x21 << 16, 0x20}}, {corpus}, options, archive, files,
                              error)) {
      std::printf("acepack failed: %s\n", error.c_str());
      std::exit(1);
    }
    seconds = seconds_since(t);
  };
  const int level = argc > 2 ? std::atoi(argv[2]) : acepack::default_level;
  bytes archive, archive_max;
  double ours_pack = 0, ours_pack_max = 0;
  pack(level, archive, ours_pack);
  if (level != acepack::max_level) pack(acepack::max_level, archive_max, ours_pack_max);
  auto t0 = clock_type::now();

  // zlib -9 and bzip2 -9 on the same bytes.
  uLongf zlen = compressBound(static_cast<uLong>(corpus.size()));
  bytes zdata(zlen);
  t0 = clock_type::now();
  if (compress2(zdata.data(), &zlen, corpus.data(), static_cast<uLong>(corpus.size()), 9) != Z_OK) return 1;
  const double zlib_pack = seconds_since(t0);
  zdata.resize(zlen);

  unsigned int blen = static_cast<unsigned int>(corpus.size() + corpus.size() / 100 + 600);
  bytes bdata(blen);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(bdata.data()), &blen, reinterpret_cast<char*>(corpus.data()),
                               static_cast<unsigned int>(corpus.size()), 9, 0, 0) != BZ_OK)
    return 1;

  // Decoding: output to memory, median of the runs.
  bytes out(corpus.size());
  std::vector<double> zt;
  for (int r = 0; r < runs; ++r) {
    uLongf n = static_cast<uLongf>(out.size());
    t0 = clock_type::now();
    if (uncompress(out.data(), &n, zdata.data(), static_cast<uLong>(zdata.size())) != Z_OK || n != corpus.size())
      return 1;
    zt.push_back(seconds_since(t0));
  }
  const double zlib_decode = median(zt);

  double ours_decode = 0;
  bool decoded_ok = false;
#ifdef ACE_BENCH_HAVE_EXTRACTOR
  std::vector<double> at;
  for (int r = 0; r < runs; ++r) {
    size_t at_byte = 0;
    bool crc_ok = false;
    ace_memory_sink sink;
    sink.data = [&](const UCHAR* b, ULONG n) {
      if (at_byte + n <= out.size()) std::memcpy(out.data() + at_byte, b, n);
      at_byte += n;
    };
    sink.end = [&](const ace_entry_info&, bool ok) { crc_ok = ok; };
    t0 = clock_type::now();
    int result = ace_decode_memory(archive.data(), static_cast<ULONG>(archive.size()), sink);
    at.push_back(seconds_since(t0));
    decoded_ok = result == 0 && crc_ok && at_byte == corpus.size() && out == corpus;
    if (!decoded_ok) break;
  }
  ours_decode = median(at);
#endif

  // The signature check, as the stub makes it on its own file.
  if (sodium_init() < 0) return 1;
  bytes image = signed_image(archive);
  std::vector<double> st;
  bool check_ok = true;
  for (int r = 0; r < runs; ++r) {
    std::FILE* f = fmemopen(image.data(), image.size(), "rb");
    if (f == nullptr) return 1;
    installer_key signer;
    std::string why;
    t0 = clock_type::now();
    check_ok = check_ok && installer_read_signature(f, signer, why) == installer_signed;
    st.push_back(seconds_since(t0));
    std::fclose(f);
  }
  const double check_time = median(st);

  std::printf("size (bytes)\n");
  std::printf("  acepack -%d   %12zu  ratio %.4f\n", level, archive.size(), double(archive.size()) / corpus.size());
  if (!archive_max.empty())
    std::printf("  acepack -%d   %12zu  ratio %.4f  (slowest level: %.2f MB/s)\n", acepack::max_level,
                archive_max.size(), double(archive_max.size()) / corpus.size(), mbps(corpus.size(), ours_pack_max));
  std::printf("  %-12s %12zu  ratio %.4f\n", "zlib -9", zdata.size(), double(zdata.size()) / corpus.size());
  std::printf("  %-12s %12u  ratio %.4f\n", "bzip2 -9", blen, double(blen) / corpus.size());
  std::printf("  ours/zlib %.4f   ours/bzip2 %.4f\n\n", double(archive.size()) / zdata.size(),
              double(archive.size()) / blen);

  std::printf("throughput (MB/s of uncompressed bytes)\n");
  const double pack_ours = mbps(corpus.size(), ours_pack), pack_zlib = mbps(corpus.size(), zlib_pack);
  const double dec_ours = mbps(corpus.size(), ours_decode), dec_zlib = mbps(corpus.size(), zlib_decode);
  line("packing, against zlib -9", pack_ours, pack_zlib, "MB/s");
#ifdef ACE_BENCH_HAVE_EXTRACTOR
  if (decoded_ok)
    line("decoding (median), against inflate", dec_ours, dec_zlib, "MB/s");
  else
    std::printf("  decoding: our extractor did not give the corpus back\n");
#else
  std::printf("  decoding: our extractor is not built yet (inflate %.2f MB/s)\n", dec_zlib);
#endif

  if (check_ok)
    std::printf("  signature check of %.1f MB (median): %.2f MB/s, %.4f s, %.3f of the decoding in memory\n",
                image.size() / 1e6, mbps(image.size(), check_time), check_time,
                ours_decode > 0 ? check_time / ours_decode : 0);
  else
    std::printf("  signature check: the stub's check refused a sound signature\n");

  const double size_ratio = double(archive.size()) / zdata.size();
  const bool size_ok = size_ratio <= 0.92;
  const bool pack_ok = pack_ours >= 1.0 * pack_zlib;
  const bool dec_ok = decoded_ok && dec_ours >= 1.0 * dec_zlib;
  const std::string m = machine();
  std::printf("\ntargets\n");
  std::printf("  size     <= 0.92 x zlib -9     %.3f  %s  (%s)\n", size_ratio, size_ok ? "met" : "MISSED", m.c_str());
  std::printf("  decoding >= 1.0 x inflate      %.3f  %s  (%s)\n", dec_zlib > 0 ? dec_ours / dec_zlib : 0,
              dec_ok ? "met" : "MISSED", m.c_str());
  std::printf("  packing  >= 1.0 x zlib -9      %.3f  %s  (%s)\n", pack_zlib > 0 ? pack_ours / pack_zlib : 0,
              pack_ok ? "met" : "MISSED", m.c_str());
  // 3: the size (or the round trip) missed; 4: only a speed target, which
  // counts as the machine's load allows (bench/run.sh).
  if (!size_ok || !decoded_ok || !check_ok) return 3;
  return pack_ok && dec_ok ? 0 : 4;
}
